#pragma once

#include <webkit2/webkit2.h>

namespace quorvane::shell::gtk {

// Lets WebKit's WebDriver drive the main view. Test builds only: without it a
// WebDriver session never starts; with it any local WebDriver could take the
// window over.
class AutomationHook {
 public:
  AutomationHook(WebKitWebContext* context, WebKitWebView* view);
  ~AutomationHook();
  AutomationHook(const AutomationHook&) = delete;
  AutomationHook& operator=(const AutomationHook&) = delete;
  AutomationHook(AutomationHook&&) = delete;
  AutomationHook& operator=(AutomationHook&&) = delete;

 private:
  static void onStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer view);
  static WebKitWebView* onCreateWebView(WebKitAutomationSession*, gpointer view);

  WebKitWebContext* context_;
  gulong startedHandler_ = 0;
};

}  // namespace quorvane::shell::gtk

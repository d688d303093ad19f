/*
 * Switches on automation for a web context and offers the existing main view to a session that
 * starts. The context's signal leads to onStarted, which describes the program and connects
 * onCreateWebView to that session. The context and view must outlive the hook, which holds no
 * reference to either.
 */
#include "shell/gtk/automation.h"

namespace quorvane::shell::gtk {

AutomationHook::AutomationHook(WebKitWebContext* context, WebKitWebView* view) : context_(context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  startedHandler_ = g_signal_connect(context, "automation-started", G_CALLBACK(onStarted), view);
}

AutomationHook::~AutomationHook() {
  if (g_signal_handler_is_connected(context_, startedHandler_)) {
    g_signal_handler_disconnect(context_, startedHandler_);
  }
  webkit_web_context_set_automation_allowed(context_, FALSE);
}

void AutomationHook::onStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "quorvane");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  // The session keeps its own reference to the info, so ours is dropped here.
  webkit_application_info_unref(info);
  // Tied to the view, so a session that outlives it finds nothing to call.
  g_signal_connect_object(session, "create-web-view", G_CALLBACK(onCreateWebView), G_OBJECT(view),
                          G_CONNECT_DEFAULT);
}

WebKitWebView* AutomationHook::onCreateWebView(WebKitAutomationSession*, gpointer view) {
  // Hands back the view already on screen instead of making one; WebKit expects it to have been
  // built with is-controlled-by-automation set.
  return WEBKIT_WEB_VIEW(view);
}

}  // namespace quorvane::shell::gtk

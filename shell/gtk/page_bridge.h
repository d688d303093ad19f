#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/call_relay.h"
#include "shell/cookie_key.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/window_shell.h"

namespace quorvane::shell::gtk {

// Connects the page's bridge script to the bound objects: installs the script
// at document start, answers each call from a thread of its own, and opens
// addresses in the system browser, saves exports where the worker chooses,
// hands the page its cookie key from the system's secret store, and turns the
// program's start with the desktop session on and off. Lives on the UI thread.
class PageBridge {
 public:
  // `launcher` takes the addresses openExternal lets through; empty means the
  // system's default handler.
  // `applicationId` names the cookie key's item in the secret store.
  PageBridge(WebKitUserContentManager* contents, std::vector<BoundObject> bound,
             ExternalLauncher launcher = {}, std::string applicationId = {});
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;
  PageBridge(PageBridge&&) = delete;
  PageBridge& operator=(PageBridge&&) = delete;

  // For when the window has gone: replies still to come are dropped, and the
  // calls under way are waited for.
  void close() { relay_.close(); }

  // The view whose page may have the cookie key: only while it shows the
  // page's own origin, and once per page load. Without it the key is refused.
  void watchPage(WebKitWebView* view);

 private:
  static gboolean onCall(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer self);
  static void onOpen(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean onSave(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer self);
  static gboolean onSaveAs(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer self);
  static gboolean onKey(WebKitUserContentManager*, JSCValue* message,
                        WebKitScriptMessageReply* reply, gpointer self);
  static gboolean onAutostart(WebKitUserContentManager*, JSCValue* message,
                              WebKitScriptMessageReply* reply, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  GObjectPtr<WebKitUserContentManager> contents_;
  // Read by call threads through copies of each `call`; the relay below joins
  // them before this goes.
  std::vector<BoundObject> bound_;
  ExternalLauncher launcher_;
  CallRelay relay_;
  // Names the desktop entry that starts the program with the session.
  std::string applicationId_;
  // The keeper answers into pending replies; it goes before the store it asks.
  std::unique_ptr<SecretStore> secrets_;
  std::unique_ptr<CookieKeyKeeper> keys_;
  GObjectPtr<WebKitWebView> view_;
  bool keyHandedOut_ = false;
  gulong callHandler_ = 0;
  gulong openHandler_ = 0;
  gulong saveHandler_ = 0;
  gulong saveAsHandler_ = 0;
  gulong keyHandler_ = 0;
  gulong autostartHandler_ = 0;
  gulong loadHandler_ = 0;
};

}  // namespace quorvane::shell::gtk

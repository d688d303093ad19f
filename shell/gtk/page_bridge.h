#pragma once

#include <webkit2/webkit2.h>

#include <vector>

#include "shell/call_relay.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/window_shell.h"

namespace quorvane::shell::gtk {

// Connects the page's bridge script to the bound objects: installs the script
// at document start, answers each call from a thread of its own, and opens
// addresses in the system browser, and saves exports where the worker chooses. Lives on the UI
// thread.
class PageBridge {
 public:
  // `launcher` takes the addresses openExternal lets through; empty means the
  // system's default handler.
  PageBridge(WebKitUserContentManager* contents, std::vector<BoundObject> bound,
             ExternalLauncher launcher = {});
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;
  PageBridge(PageBridge&&) = delete;
  PageBridge& operator=(PageBridge&&) = delete;

  // For when the window has gone: replies still to come are dropped, and the
  // calls under way are waited for.
  void close() { relay_.close(); }

 private:
  static gboolean onCall(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer self);
  static void onOpen(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean onSave(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer self);

  GObjectPtr<WebKitUserContentManager> contents_;
  // Read by call threads through copies of each `call`; the relay below joins
  // them before this goes.
  std::vector<BoundObject> bound_;
  ExternalLauncher launcher_;
  CallRelay relay_;
  gulong callHandler_ = 0;
  gulong openHandler_ = 0;
  gulong saveHandler_ = 0;
};

}  // namespace quorvane::shell::gtk

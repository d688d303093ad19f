#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/gtk/gobject_ptr.h"

namespace quorvane::shell::gtk {

// The page's pending promise for one call. Answered exactly once, on the UI
// thread; a second answer is a bug. One that is never answered (its window went
// away first) is released without touching the page.
class ScriptReply {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~ScriptReply();
  ScriptReply(ScriptReply&& other) noexcept;
  ScriptReply& operator=(ScriptReply&&) = delete;
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  // Resolves with the reply's JSON text; the bridge script parses it, which
  // keeps the reply's key order (a JSCValue object would not).
  void resolve(std::string_view replyJson);
  void reject(std::string_view failureText);

 private:
  WebKitScriptMessageReply* take();

  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

}  // namespace quorvane::shell::gtk

#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/gtk/gobject_ptr.h"
#include "shell/page_host/page_reply.h"

namespace quorvane::shell::gtk {

// The page's pending promise for one script message, answered through WebKit's
// reply to that message. Answered exactly once, on the UI thread (PageReply
// holds to that); one that is never answered (its window went away first) is
// released without touching the page.
class ScriptReply final : public PageReply::Sink {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~ScriptReply() override;
  ScriptReply(ScriptReply&& other) noexcept;
  ScriptReply& operator=(ScriptReply&&) = delete;
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  // Resolves with the reply's JSON text as a string: a JSCValue object would
  // not keep the reply's key order.
  void resolve(std::string_view replyJson) override;
  void reject(std::string_view failureText) override;

 private:
  WebKitScriptMessageReply* take();

  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

}  // namespace quorvane::shell::gtk

/*
 * Holds one counted reference to WebKit's reply and gives it up once: take() empties the member,
 * then resolve or reject answers and releases, while the destructor releases a reply that was
 * never answered.
 */
#include "shell/gtk/script_reply.h"

#include <string>
#include <utility>

namespace quorvane::shell::gtk {

ScriptReply::ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(static_cast<JSCContext*>(g_object_ref(context))) {}

// The source is left null, so its destructor releases nothing.
ScriptReply::ScriptReply(ScriptReply&& other) noexcept
    : reply_(std::exchange(other.reply_, nullptr)), context_(std::move(other.context_)) {}

ScriptReply::~ScriptReply() {
  if (reply_) webkit_script_message_reply_unref(reply_);
}

WebKitScriptMessageReply* ScriptReply::take() {
  // Null means already answered or moved away, and the program stops here.
  g_assert(reply_ != nullptr && "a call is answered once");
  return std::exchange(reply_, nullptr);
}

void ScriptReply::resolve(std::string_view replyJson) {
  WebKitScriptMessageReply* reply = take();
  const std::string text(replyJson);
  GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), text.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
  webkit_script_message_reply_unref(reply);
}

void ScriptReply::reject(std::string_view failureText) {
  WebKitScriptMessageReply* reply = take();
  const std::string text(failureText);
  webkit_script_message_reply_return_error_message(reply, text.c_str());
  webkit_script_message_reply_unref(reply);
}

}  // namespace quorvane::shell::gtk

#include "shell/gtk/page_bridge.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "shell/bridge_call.h"
#include "shell/external_address.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/script_reply.h"
#include "shell/gtk/ui_dispatch.h"

namespace quorvane::shell::gtk {

namespace {

constexpr const char* kCallChannel = "quorvaneCall";
constexpr const char* kOpenChannel = "quorvaneOpen";

struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

void launchWithSystem(const std::string& address) {
  // With no browser set this fails, and the page asked to hear nothing of it.
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) g_clear_error(&error);
}

}  // namespace

PageBridge::PageBridge(WebKitUserContentManager* contents, std::vector<BoundObject> bound,
                       ExternalLauncher launcher)
    : contents_(static_cast<WebKitUserContentManager*>(g_object_ref(contents))),
      bound_(std::move(bound)),
      launcher_(launcher ? std::move(launcher) : ExternalLauncher(launchWithSystem)),
      relay_([](CallRelay::Task task) { dispatchToUi(std::move(task)); }) {
  webkit_user_content_manager_register_script_message_handler_with_reply(contents, kCallChannel,
                                                                         nullptr);
  webkit_user_content_manager_register_script_message_handler(contents, kOpenChannel);
  callHandler_ = g_signal_connect(contents, "script-message-with-reply-received::quorvaneCall",
                                  G_CALLBACK(onCall), this);
  openHandler_ =
      g_signal_connect(contents, "script-message-received::quorvaneOpen", G_CALLBACK(onOpen), this);

  const std::string source = bridgeScript(bound_);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(contents, script);
  webkit_user_script_unref(script);
}

PageBridge::~PageBridge() {
  relay_.close();
  WebKitUserContentManager* contents = contents_.get();
  for (gulong handler : {callHandler_, openHandler_}) {
    if (g_signal_handler_is_connected(contents, handler)) {
      g_signal_handler_disconnect(contents, handler);
    }
  }
  webkit_user_content_manager_unregister_script_message_handler(contents, kCallChannel);
  webkit_user_content_manager_unregister_script_message_handler(contents, kOpenChannel);
  webkit_user_content_manager_remove_all_scripts(contents);
}

gboolean PageBridge::onCall(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self) {
  auto& bridge = *static_cast<PageBridge*>(self);
  ScriptReply answer(reply, jsc_value_get_context(message));
  if (!jsc_value_is_string(message)) {
    answer.reject("the call could not be read");
    return TRUE;
  }
  const GText text(jsc_value_to_string(message));
  auto call = decodeBridgeCall(text.get());
  if (!call) {
    answer.reject(call.error());
    return TRUE;
  }
  auto object = findOperation(bridge.bound_, *call);
  if (!object) {
    answer.reject(object.error());
    return TRUE;
  }
  bridge.relay_.start(
      [run = (*object)->call, operation = std::move(call->operation),
       arguments = std::move(call->arguments)](CallAnswer answer) mutable {
        run(operation, arguments, std::move(answer));
      },
      [answer = std::move(answer)](CallOutcome outcome) mutable {
        if (outcome) {
          answer.resolve(*outcome);
        } else {
          answer.reject(outcome.error());
        }
      });
  return TRUE;
}

void PageBridge::onOpen(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  // Unlike the call channel's, this signal hands over a result holding the value.
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(message)) return;
  // As bytes: a C string would end at a NUL the page put in, and open less
  // than the address it posted.
  GBytes* bytes = jsc_value_to_string_as_bytes(message);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  const std::string address(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  if (!isWebAddress(address)) return;
  static_cast<PageBridge*>(self)->launcher_(address);
}

}  // namespace quorvane::shell::gtk

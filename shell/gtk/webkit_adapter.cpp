#include "shell/gtk/webkit_adapter.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/gtk/libsecret_store.h"
#include "shell/gtk/page_origin.h"
#include "shell/gtk/script_reply.h"
#include "shell/gtk/ui_dispatch.h"
#include "shell/page_host/bridge_script.h"

namespace quorvane::shell::gtk {

namespace {

struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

// As bytes: a C string would end at a NUL the page put in, and the host would
// judge less than the page posted.
std::optional<std::string> textOf(JSCValue* message) {
  if (message == nullptr || !jsc_value_is_string(message)) return std::nullopt;
  GBytes* bytes = jsc_value_to_string_as_bytes(message);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  return text;
}

// The page's window, for the save dialog to stay in front of; the adapter knows
// only the view's content manager, and the program has one window.
GtkWindow* pageWindow() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* w = windows; w != nullptr && found == nullptr; w = w->next) {
    if (gtk_window_is_active(GTK_WINDOW(w->data))) found = GTK_WINDOW(w->data);
  }
  if (found == nullptr && windows != nullptr) found = GTK_WINDOW(windows->data);
  g_list_free(windows);
  return found;
}

// Where the dialog opens: the worker's documents folder, else home. The
// program's working directory is wherever it was started from, often nowhere
// a worker would look for an export.
const gchar* exportFolder() {
  const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents != nullptr && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
  return g_get_home_dir();
}

using SaveChosen = std::move_only_function<void(SaveChoice)>;

void onSaveResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<SaveChosen> chosen(static_cast<SaveChosen*>(data));
  if (response != GTK_RESPONSE_ACCEPT) {
    (*chosen)(std::nullopt);
  } else if (const GText file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))); !file) {
    (*chosen)(std::unexpected(std::string("the chosen place is not a local file")));
  } else {
    (*chosen)(std::filesystem::path(file.get()));
  }
  g_object_unref(dialog);
}

}  // namespace

WebKitAdapter::WebKitAdapter(WebKitUserContentManager* contents, std::vector<BoundObject> bound,
                             ExternalLauncher launcher, std::string applicationId)
    : contents_(static_cast<WebKitUserContentManager*>(g_object_ref(contents))),
      secrets_(std::make_unique<LibsecretStore>(applicationId)),
      keys_(std::make_unique<CookieKeyKeeper>(*secrets_)),
      host_(kPageOrigin, *this,
            PageHostOptions{.bound = std::move(bound),
                            .openExternal = std::move(launcher),
                            .applicationId = std::move(applicationId)}) {
  for (std::size_t i = 0; i < kChannels.size(); ++i) {
    const ChannelNames& names = kChannels[i];
    Handler& handler = handlers_[i];
    handler = Handler{this, names.channel, 0};
    const std::string name(names.handler);
    if (names.answered) {
      webkit_user_content_manager_register_script_message_handler_with_reply(contents, name.c_str(),
                                                                             nullptr);
      handler.signal =
          g_signal_connect(contents, ("script-message-with-reply-received::" + name).c_str(),
                           G_CALLBACK(onAnswered), &handler);
    } else {
      webkit_user_content_manager_register_script_message_handler(contents, name.c_str());
      handler.signal = g_signal_connect(contents, ("script-message-received::" + name).c_str(),
                                        G_CALLBACK(onPosted), &handler);
    }
  }

  const std::string source = bridgeScript(host_.bound());
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(contents, script);
  webkit_user_script_unref(script);
}

WebKitAdapter::~WebKitAdapter() {
  host_.close();
  if (view_ && g_signal_handler_is_connected(view_.get(), loadHandler_)) {
    g_signal_handler_disconnect(view_.get(), loadHandler_);
  }
  // Requests still waiting for the secret store are dropped with their replies.
  keys_.reset();
  WebKitUserContentManager* contents = contents_.get();
  for (const Handler& handler : handlers_) {
    if (g_signal_handler_is_connected(contents, handler.signal)) {
      g_signal_handler_disconnect(contents, handler.signal);
    }
    const std::string name(namesOf(handler.channel).handler);
    webkit_user_content_manager_unregister_script_message_handler(contents, name.c_str());
  }
  webkit_user_content_manager_remove_all_scripts(contents);
}

void WebKitAdapter::watchPage(WebKitWebView* view) {
  view_.reset(static_cast<WebKitWebView*>(g_object_ref(view)));
  loadHandler_ = g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
}

std::string WebKitAdapter::sender() const {
  const gchar* address = view_ ? webkit_web_view_get_uri(view_.get()) : nullptr;
  return address ? address : "";
}

gboolean WebKitAdapter::onAnswered(WebKitUserContentManager*, JSCValue* message,
                                   WebKitScriptMessageReply* reply, gpointer data) {
  const auto& handler = *static_cast<const Handler*>(data);
  auto answer = std::make_unique<ScriptReply>(reply, jsc_value_get_context(message));
  handler.adapter->host_.receive(handler.channel, handler.adapter->sender(), textOf(message),
                                 PageReply(std::move(answer)));
  return TRUE;
}

void WebKitAdapter::onPosted(WebKitUserContentManager*, WebKitJavascriptResult* result,
                             gpointer data) {
  // Unlike the answered channels', this signal hands over a result holding the value.
  const auto& handler = *static_cast<const Handler*>(data);
  handler.adapter->host_.receive(handler.channel, handler.adapter->sender(),
                                 textOf(webkit_javascript_result_get_js_value(result)), {});
}

void WebKitAdapter::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document, before its first script runs.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebKitAdapter*>(self)->host_.documentStarted();
}

void WebKitAdapter::dispatchToUi(std::move_only_function<void()> task) {
  gtk::dispatchToUi(std::move(task));
}

void WebKitAdapter::askWhereToSave(const std::string& suggestedName,
                                   std::move_only_function<void(SaveChoice)> chosen) {
  // Shown without waiting: a nested main loop (gtk_native_dialog_run) would let
  // the page's other calls answer underneath it.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "导出", pageWindow(), GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, exportFolder());
  gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(onSaveResponse),
                   new SaveChosen(std::move(chosen)));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void WebKitAdapter::fetchCookieKey(CallAnswer answered) {
  keys_->request([answered = std::move(answered)](KeyResult<CookieKey> outcome) mutable {
    if (outcome) {
      answered(cookieKeyReplyJson(*outcome));
    } else if (outcome.error().kind == KeyFailureKind::NoSecretService) {
      answered(noSecretServiceReplyJson());
    } else {
      answered(std::unexpected(outcome.error().text));
    }
  });
}

void WebKitAdapter::openInBrowser(const std::string& address) {
  // With no browser set this fails, and the page asked to hear nothing of it.
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) g_clear_error(&error);
}

}  // namespace quorvane::shell::gtk

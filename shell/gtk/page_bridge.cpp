#include "shell/gtk/page_bridge.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "shell/autostart.h"
#include "shell/bridge_call.h"
#include "shell/external_address.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/libsecret_store.h"
#include "shell/gtk/page_origin.h"
#include "shell/gtk/script_reply.h"
#include "shell/gtk/ui_dispatch.h"
#include "shell/save_file.h"

namespace quorvane::shell::gtk {

namespace {

constexpr const char* kCallChannel = "quorvaneCall";
constexpr const char* kOpenChannel = "quorvaneOpen";
constexpr const char* kSaveChannel = "quorvaneSave";
constexpr const char* kSaveAsChannel = "quorvaneSaveAs";
constexpr const char* kKeyChannel = "quorvaneKey";
constexpr const char* kAutostartChannel = "quorvaneAutostart";

struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

void launchWithSystem(const std::string& address) {
  // With no browser set this fails, and the page asked to hear nothing of it.
  GError* error = nullptr;
  // `error` is set only on failure, and then it is ours to free.
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) g_clear_error(&error);
}

// The page's window, for the save dialog to stay in front of; the bridge knows only
// the view's content manager, and the program has one window.
GtkWindow* pageWindow() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  // Prefers the active window and falls back to the first toplevel. With no toplevel at all the
  // result is null, which leaves the dialog without a parent. Only the list is freed below: the
  // windows in it are borrowed, and so is the returned pointer.
  for (GList* w = windows; w != nullptr && found == nullptr; w = w->next) {
    if (gtk_window_is_active(GTK_WINDOW(w->data))) found = GTK_WINDOW(w->data);
  }
  if (found == nullptr && windows != nullptr) found = GTK_WINDOW(windows->data);
  g_list_free(windows);
  return found;
}

// How a save answers once written: saveFile with whether, saveFileAs with the name too.
enum class SaveReply { Whether, Named };

// A save dialog still open, with the text it will write and the page's promise.
struct PendingSave {
  SaveRequest request;
  ScriptReply answer;
  SaveReply reply;
};

void onSaveResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingSave> pending(static_cast<PendingSave*>(data));
  if (response != GTK_RESPONSE_ACCEPT) {
    pending->answer.resolve(saveReplyJson(false));
  } else if (const GText file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))); !file) {
    pending->answer.reject("the chosen place is not a local file");
  } else if (auto written = writeTextFile(file.get(), pending->request.text); !written) {
    pending->answer.reject(written.error());
  } else if (pending->reply == SaveReply::Named) {
    // The name the worker settled on in the dialog, which need not be the one offered.
    pending->answer.resolve(savedAsReplyJson(savedFileName(file.get())));
  } else {
    pending->answer.resolve(saveReplyJson(true));
  }
  g_object_unref(dialog);
}

// Where the dialog opens: the worker's documents folder, else home. The
// program's working directory is wherever it was started from, often nowhere
// a worker would look for an export.
const gchar* exportFolder() {
  const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents != nullptr && g_file_test(documents, G_FILE_TEST_IS_DIR)) return documents;
  return g_get_home_dir();
}

// Shown without waiting: a nested main loop would let the page's other calls
// answer underneath it. The file is written on the UI thread, once chosen: an
// export is a few megabytes at most.
void askWhereAndSave(SaveRequest request, ScriptReply answer, SaveReply reply) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "导出", pageWindow(), GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, exportFolder());
  gtk_file_chooser_set_current_name(chooser, request.suggestedName.c_str());
  auto* pending = new PendingSave{std::move(request), std::move(answer), reply};
  g_signal_connect(dialog, "response", G_CALLBACK(onSaveResponse), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Both save channels read the same request.
void startSave(JSCValue* message, WebKitScriptMessageReply* reply, SaveReply kind) {
  ScriptReply answer(reply, jsc_value_get_context(message));
  if (!jsc_value_is_string(message)) {
    answer.reject("the save request could not be read");
    return;
  }
  const GText text(jsc_value_to_string(message));
  auto request = decodeSaveRequest(text.get());
  if (!request) {
    answer.reject(request.error());
    return;
  }
  askWhereAndSave(std::move(*request), std::move(answer), kind);
}

}  // namespace

PageBridge::PageBridge(WebKitUserContentManager* contents, std::vector<BoundObject> bound,
                       ExternalLauncher launcher, std::string applicationId)
    : contents_(static_cast<WebKitUserContentManager*>(g_object_ref(contents))),
      bound_(std::move(bound)),
      launcher_(launcher ? std::move(launcher) : ExternalLauncher(launchWithSystem)),
      relay_([](CallRelay::Task task) { dispatchToUi(std::move(task)); }),
      applicationId_(applicationId),
      secrets_(std::make_unique<LibsecretStore>(std::move(applicationId))),
      keys_(std::make_unique<CookieKeyKeeper>(*secrets_)) {
  webkit_user_content_manager_register_script_message_handler_with_reply(contents, kCallChannel,
                                                                         nullptr);
  webkit_user_content_manager_register_script_message_handler(contents, kOpenChannel);
  webkit_user_content_manager_register_script_message_handler_with_reply(contents, kSaveChannel,
                                                                         nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(contents, kSaveAsChannel,
                                                                         nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(contents, kKeyChannel,
                                                                         nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      contents, kAutostartChannel, nullptr);
  callHandler_ = g_signal_connect(contents, "script-message-with-reply-received::quorvaneCall",
                                  G_CALLBACK(onCall), this);
  openHandler_ =
      g_signal_connect(contents, "script-message-received::quorvaneOpen", G_CALLBACK(onOpen), this);
  saveHandler_ = g_signal_connect(contents, "script-message-with-reply-received::quorvaneSave",
                                  G_CALLBACK(onSave), this);
  saveAsHandler_ = g_signal_connect(contents, "script-message-with-reply-received::quorvaneSaveAs",
                                    G_CALLBACK(onSaveAs), this);
  keyHandler_ = g_signal_connect(contents, "script-message-with-reply-received::quorvaneKey",
                                 G_CALLBACK(onKey), this);
  autostartHandler_ =
      g_signal_connect(contents, "script-message-with-reply-received::quorvaneAutostart",
                       G_CALLBACK(onAutostart), this);

  const std::string source = bridgeScript(bound_);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(contents, script);
  webkit_user_script_unref(script);
}

PageBridge::~PageBridge() {
  relay_.close();
  if (view_ && g_signal_handler_is_connected(view_.get(), loadHandler_)) {
    g_signal_handler_disconnect(view_.get(), loadHandler_);
  }
  // Requests still waiting for the secret store are dropped with their replies.
  keys_.reset();
  WebKitUserContentManager* contents = contents_.get();
  for (gulong handler :
       {callHandler_, openHandler_, saveHandler_, saveAsHandler_, keyHandler_, autostartHandler_}) {
    if (g_signal_handler_is_connected(contents, handler)) {
      g_signal_handler_disconnect(contents, handler);
    }
  }
  webkit_user_content_manager_unregister_script_message_handler(contents, kCallChannel);
  webkit_user_content_manager_unregister_script_message_handler(contents, kOpenChannel);
  webkit_user_content_manager_unregister_script_message_handler(contents, kSaveChannel);
  webkit_user_content_manager_unregister_script_message_handler(contents, kSaveAsChannel);
  webkit_user_content_manager_unregister_script_message_handler(contents, kKeyChannel);
  webkit_user_content_manager_unregister_script_message_handler(contents, kAutostartChannel);
  webkit_user_content_manager_remove_all_scripts(contents);
}

// Each exit returns TRUE, which tells WebKit the message is dealt with here, also when the answer
// comes later. Text that is not a string, does not decode or names no bound operation is rejected
// before a call is started.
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
  // The first function gets its own copy of `call` and the moved texts, so it needs nothing from
  // this stack frame. Its `answer` is the relay's CallAnswer; the page's ScriptReply is captured
  // by the second function alone, which settles the promise from the outcome.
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
  // This channel has no reply, so a message that is no string, like an address refused below, is
  // dropped silently.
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

gboolean PageBridge::onSave(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer) {
  startSave(message, reply, SaveReply::Whether);
  return TRUE;
}

gboolean PageBridge::onSaveAs(WebKitUserContentManager*, JSCValue* message,
                              WebKitScriptMessageReply* reply, gpointer) {
  startSave(message, reply, SaveReply::Named);
  return TRUE;
}

// Call it once: loadHandler_ keeps a single id, and the destructor disconnects only that one. The
// reference taken here keeps the view valid for onKey.
void PageBridge::watchPage(WebKitWebView* view) {
  view_.reset(static_cast<WebKitWebView*>(g_object_ref(view)));
  loadHandler_ = g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
}

// Reset at commit and not at load start, when the old document still runs and could ask a second
// time.
void PageBridge::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document: its script may ask for the key once.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<PageBridge*>(self)->keyHandedOut_ = false;
}

gboolean PageBridge::onKey(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer self) {
  auto& bridge = *static_cast<PageBridge*>(self);
  ScriptReply answer(reply, jsc_value_get_context(message));
  // The view never leaves the page's origin; this holds even if that ever failed.
  const gchar* address = bridge.view_ ? webkit_web_view_get_uri(bridge.view_.get()) : nullptr;
  if (address == nullptr || !std::string_view(address).starts_with(kStartAddress)) {
    answer.reject("the cookie key is only for the page's own origin");
    return TRUE;
  }
  if (bridge.keyHandedOut_) {
    answer.reject("the cookie key was already handed to this page");
    return TRUE;
  }
  // Set before the request goes out, so a second message is refused even while the first is
  // pending. It stays set after a failure too; only a new page load clears it.
  bridge.keyHandedOut_ = true;
  bridge.keys_->request([answer = std::move(answer)](KeyResult<CookieKey> outcome) mutable {
    if (outcome) {
      // The JSON contains the key, so this string is wiped, and only after resolve has read it.
      std::string json = cookieKeyReplyJson(*outcome);
      answer.resolve(json);
      wipe(json);
    } else if (outcome.error().kind == KeyFailureKind::NoSecretService) {
      // A missing secret service resolves with a reply of its own, so the page can tell it from a
      // failed request, which rejects.
      answer.resolve(noSecretServiceReplyJson());
    } else {
      answer.reject(outcome.error().text);
    }
  });
  return TRUE;
}

gboolean PageBridge::onAutostart(WebKitUserContentManager*, JSCValue* message,
                                 WebKitScriptMessageReply* reply, gpointer self) {
  auto& bridge = *static_cast<PageBridge*>(self);
  ScriptReply answer(reply, jsc_value_get_context(message));
  if (bridge.applicationId_.empty()) {
    answer.reject("this window has no desktop entry to start");
    return TRUE;
  }
  const GText text(jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr);
  auto request = decodeAutostartRequest(text ? text.get() : "");
  if (!request) {
    answer.reject(request.error());
    return TRUE;
  }
  // A small file in the user's config folder: written on the UI thread.
  if (*request) {
    if (auto set = setStartsWithSession(bridge.applicationId_, **request); !set) {
      answer.reject(set.error().message);
      return TRUE;
    }
  }
  auto enabled = startsWithSession(bridge.applicationId_);
  if (enabled) {
    answer.resolve(autostartReplyJson(*enabled));
  } else {
    answer.reject(enabled.error().message);
  }
  return TRUE;
}

}  // namespace quorvane::shell::gtk

#include "shell/webview2/webview_adapter.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "shell/cookie_key.h"
#include "shell/page_host/page_policy.h"
#include "shell/secure_bytes.h"
#include "shell/webview2/com_handler.h"
#include "shell/webview2/page_address.h"
#include "shell/webview2/page_message.h"
#include "shell/webview2/page_script.h"
#include "shell/webview2/save_dialog.h"
#include "shell/webview2/ui_queue.h"
#include "shell/windows/cookie_key_reply.h"
#include "shell/windows/wide_text.h"

namespace quorvane::shell::webview2 {

namespace {

using windows::narrow;
using windows::widen;

std::wstring headerLines(const std::vector<HeaderField>& fields) {
  std::string lines;
  for (const HeaderField& field : fields) {
    if (!lines.empty()) lines += "\r\n";
    lines += field.name + ": " + field.value;
  }
  return widen(lines);
}

std::string textOf(LPWSTR text) {
  return text ? narrow(text) : std::string();
}

using ResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler,
                                  IID_ICoreWebView2WebResourceRequestedEventHandler>;
using MessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler,
                                IID_ICoreWebView2WebMessageReceivedEventHandler>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler,
                                   IID_ICoreWebView2NavigationStartingEventHandler>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler,
                                   IID_ICoreWebView2NewWindowRequestedEventHandler>;
using PermissionRequested = Handler<ICoreWebView2PermissionRequestedEventHandler,
                                    IID_ICoreWebView2PermissionRequestedEventHandler>;
using ContentLoading =
    Handler<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler>;
using ScriptAdded = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>;

}  // namespace

// One post's answer, by its number, to the document that posted it.
class EnvelopeReply final : public PageReply::Sink {
 public:
  EnvelopeReply(WebViewAdapter& adapter, std::weak_ptr<bool> open, std::uint64_t id)
      : adapter_(adapter), open_(std::move(open)), id_(id), document_(adapter.document()) {}
  void resolve(std::string_view replyJson) override { post(std::string(replyJson), false); }
  void resolveSecret(std::string_view replyJson) override { post(std::string(replyJson), true); }
  void reject(std::string_view failureText) override {
    post(std::unexpected(std::string(failureText)), false);
  }

 private:
  void post(CallOutcome outcome, bool secret) {
    if (!open_.expired() && adapter_.document() == document_) adapter_.post(id_, outcome, secret);
    if (secret && outcome) wipe(*outcome);
  }

  WebViewAdapter& adapter_;
  std::weak_ptr<bool> open_;
  std::uint64_t id_;
  std::uint64_t document_;
};

WebViewAdapter::WebViewAdapter(const WindowOptions& options, HWND window)
    : window_(window),
      pages_(options.pages),
      production_(!options.allowAutomation),
      background_{options.background.alpha == 0 ? BYTE{0} : BYTE{255}, options.background.red,
                  options.background.green, options.background.blue},
      keyFile_(std::filesystem::path(widen(dataDirectoryFor(options))) / L"cookie-key.bin"),
      host_(kPageOrigin, *this,
            PageHostOptions{.bound = options.bound,
                            .openExternal = options.openExternal,
                            .applicationId = options.applicationId}) {}

WebViewAdapter::~WebViewAdapter() {
  close();
}

Result<void> WebViewAdapter::attach(ICoreWebView2Environment* environment,
                                    ICoreWebView2Controller* controller) {
  environment_ = ComRef<ICoreWebView2Environment>::share(environment);
  controller_ = ComRef<ICoreWebView2Controller>::share(controller);
  if (FAILED(controller_->get_CoreWebView2(view_.put())) || !view_) {
    return fail("the web view did not start");
  }

  // WebView2 takes only fully opaque or fully clear backgrounds.
  if (auto coloured = controller_.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    coloured->put_DefaultBackgroundColor(background_);
  }

  ComRef<ICoreWebView2Settings> settings;
  if (SUCCEEDED(view_->get_Settings(settings.put())) && settings) {
    settings->put_AreDevToolsEnabled(!production_);
    settings->put_AreDefaultContextMenusEnabled(!production_);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
    // Reload, find, print and the developer keys are a browser's, not ours.
    if (auto keys = settings.as<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
      keys->put_AreBrowserAcceleratorKeysEnabled(!production_);
    }
  }

  const std::wstring filter = widen(kRequestFilter);
  view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  view_->add_WebResourceRequested(
      ResourceRequested::make([this](ICoreWebView2*,
                                     ICoreWebView2WebResourceRequestedEventArgs* args) {
        return onResourceRequested(args);
      }).get(),
      &resourceToken_);
  view_->add_WebMessageReceived(
      MessageReceived::make([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        return onMessage(args);
      }).get(),
      &messageToken_);
  view_->add_NavigationStarting(
      NavigationStarting::make([this](ICoreWebView2*,
                                      ICoreWebView2NavigationStartingEventArgs* args) {
        return onNavigation(args);
      }).get(),
      &navigationToken_);
  // Handled, with no window given: the view opens none (links out go through openExternal).
  view_->add_NewWindowRequested(
      NewWindowRequested::make([this](ICoreWebView2*,
                                      ICoreWebView2NewWindowRequestedEventArgs* args) {
        CoTaskText uri;
        args->get_Uri(&uri.text);
        if (mayNavigate(kPageOrigin, NavigationKind::NewWindow, textOf(uri.text))) return S_OK;
        return args->put_Handled(TRUE);
      }).get(),
      &newWindowToken_);
  view_->add_PermissionRequested(
      PermissionRequested::make([this](ICoreWebView2*,
                                       ICoreWebView2PermissionRequestedEventArgs* args) {
        return onPermission(args);
      }).get(),
      &permissionToken_);
  // A new document, before its first script runs.
  view_->add_ContentLoading(
      ContentLoading::make([this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
        ++document_;
        host_.documentStarted();
        return S_OK;
      }).get(),
      &contentToken_);

  const std::wstring script = widen(pageScript(host_.bound()));
  // Navigates once the script is in place, so the first document has the bridge.
  const HRESULT added = view_->AddScriptToExecuteOnDocumentCreated(
      script.c_str(), ScriptAdded::make([view = ComRef<ICoreWebView2>::share(view_.get())](
                                            HRESULT result, LPCWSTR) {
                        if (SUCCEEDED(result))
                          view->Navigate(widen(kPageOrigin.startAddress()).c_str());
                        return S_OK;
                      }).get());
  if (FAILED(added)) return fail("the web view took no bridge script");
  resize();
  controller_->put_IsVisible(TRUE);
  return {};
}

void WebViewAdapter::resize() {
  if (!controller_) return;
  RECT bounds{};
  GetClientRect(window_, &bounds);
  controller_->put_Bounds(bounds);
}

void WebViewAdapter::close() {
  open_.reset();
  host_.close();
  if (view_) {
    view_->remove_WebResourceRequested(resourceToken_);
    view_->remove_WebMessageReceived(messageToken_);
    view_->remove_NavigationStarting(navigationToken_);
    view_->remove_NewWindowRequested(newWindowToken_);
    view_->remove_PermissionRequested(permissionToken_);
    view_->remove_ContentLoading(contentToken_);
    view_.reset();
  }
  if (controller_) {
    controller_->Close();
    controller_.reset();
  }
  environment_.reset();
}

HRESULT WebViewAdapter::onResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  CoTaskText uri;
  request->get_Uri(&uri.text);
  const PageResponse page = servePage(kPageOrigin, pages_, textOf(uri.text));

  ComRef<IStream> body;
  if (page.status == 200) {
    *body.put() = SHCreateMemStream(page.bytes.data(), static_cast<UINT>(page.bytes.size()));
  }
  ComRef<ICoreWebView2WebResourceResponse> response;
  environment_->CreateWebResourceResponse(body.get(), page.status,
                                          page.status == 200 ? L"OK" : L"Not Found",
                                          headerLines(page.headers).c_str(), response.put());
  if (response) args->put_Response(response.get());
  return S_OK;
}

HRESULT WebViewAdapter::onNavigation(ICoreWebView2NavigationStartingEventArgs* args) {
  CoTaskText uri;
  args->get_Uri(&uri.text);
  if (!mayNavigate(kPageOrigin, NavigationKind::InView, textOf(uri.text))) args->put_Cancel(TRUE);
  return S_OK;
}

HRESULT WebViewAdapter::onMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoTaskText text;
  if (FAILED(args->TryGetWebMessageAsString(&text.text))) return S_OK;
  CoTaskText source;
  args->get_Source(&source.text);
  const std::string sender = textOf(source.text);

  auto message = decodePageMessage(textOf(text.text));
  if (!message) {
    // An envelope that cannot be read is answered only to the page's own
    // documents, and only where it carried a number to answer.
    if (message.error().id && kPageOrigin.holds(sender)) {
      post(*message.error().id, std::unexpected(message.error().text), false);
    }
    return S_OK;
  }
  PageReply reply;
  if (namesOf(message->channel).answered) {
    reply = PageReply(std::make_unique<EnvelopeReply>(*this, open_, message->id));
  }
  host_.receive(message->channel, sender, std::move(message->message), std::move(reply));
  return S_OK;
}

HRESULT WebViewAdapter::onPermission(ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND asked = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&asked);
  CoTaskText requester;
  args->get_Uri(&requester.text);
  const PermissionKind kind = asked == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS
                                  ? PermissionKind::Notifications
                                  : PermissionKind::Other;
  // Decided here, never left to WebView2's prompt.
  args->put_State(answerPermission(kPageOrigin, kind, textOf(requester.text)) ==
                          PermissionAnswer::Allow
                      ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                      : COREWEBVIEW2_PERMISSION_STATE_DENY);
  return S_OK;
}

void WebViewAdapter::dispatchToUi(std::move_only_function<void()> task) {
  webview2::dispatchToUi(std::move(task));
}

void WebViewAdapter::askWhereToSave(const std::string& suggestedName,
                                    std::move_only_function<void(SaveChoice)> chosen) {
  // Shown once the message handler has returned: the dialog runs a loop of its
  // own, which WebView2 does not allow inside its event handlers.
  dispatchToUi([this, open = std::weak_ptr<bool>(open_), suggestedName,
                chosen = std::move(chosen)]() mutable {
    // The window may have closed before this came round.
    if (open.expired()) return;
    chosen(webview2::askWhereToSave(window_, suggestedName));
  });
}

void WebViewAdapter::fetchCookieKey(CallAnswer answered) {
  // A small file and one DPAPI call: answered here, on the UI thread.
  answered(windows::cookieKeyReply(keyFile_));
}

void WebViewAdapter::openInBrowser(const std::string& address) {
  // With no browser set this fails, and the page asked to hear nothing of it.
  ShellExecuteW(nullptr, L"open", widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void WebViewAdapter::post(std::uint64_t id, const CallOutcome& outcome, bool secret) {
  if (!view_) return;
  std::string text = answerEnvelope(id, outcome);
  std::wstring envelope = widen(text);
  view_->PostWebMessageAsString(envelope.c_str());
  if (secret) {
    wipe(text);
    wipeBytes(envelope.data(), envelope.size() * sizeof(wchar_t));
  }
}

}  // namespace quorvane::shell::webview2

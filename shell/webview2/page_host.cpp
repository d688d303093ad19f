#include "shell/webview2/page_host.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "shell/autostart.h"
#include "shell/bridge_call.h"
#include "shell/cookie_key.h"
#include "shell/external_address.h"
#include "shell/page_policy.h"
#include "shell/save_file.h"
#include "shell/secure_bytes.h"
#include "shell/webview2/com_handler.h"
#include "shell/webview2/page_address.h"
#include "shell/webview2/page_message.h"
#include "shell/webview2/page_script.h"
#include "shell/webview2/permission_policy.h"
#include "shell/webview2/save_dialog.h"
#include "shell/webview2/ui_queue.h"
#include "shell/windows/cookie_key_reply.h"
#include "shell/windows/wide_text.h"

namespace quorvane::shell::webview2 {

namespace {

using windows::narrow;
using windows::widen;

void launchWithSystem(const std::string& address) {
  // With no browser set this fails, and the page asked to hear nothing of it.
  ShellExecuteW(nullptr, L"open", widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Headers are joined by CR LF with none after the last, so one added behind it must bring its own
// separator. nosniff makes the browser hold to Content-Type: a script or style served under the
// wrong type is refused.
std::wstring responseHeaders(std::string_view mimeType) {
  std::string headers = "Content-Type: " + std::string(mimeType) + "\r\n";
  headers += "Content-Security-Policy: " + std::string(kContentSecurityPolicy) + "\r\n";
  headers += "X-Content-Type-Options: nosniff";
  return widen(headers);
}

// Null becomes an empty string, which belongs to no origin, so a missing address fails the origin
// checks.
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

// The page's request about starting with the session, served at once: one
// registry value of the current user's.
CallOutcome autostartOutcome(const std::string& applicationId, const std::string& message) {
  auto request = decodeAutostartRequest(message);
  if (!request) return std::unexpected(request.error());
  if (*request) {
    if (auto set = setStartsWithSession(applicationId, **request); !set) {
      return std::unexpected(set.error().message);
    }
  }
  auto enabled = startsWithSession(applicationId);
  if (!enabled) return std::unexpected(enabled.error().message);
  return autostartReplyJson(*enabled);
}

}  // namespace

PageHost::PageHost(const WindowOptions& options, HWND window)
    : window_(window),
      pages_(options.pages),
      bound_(options.bound),
      launcher_(options.openExternal ? options.openExternal : ExternalLauncher(launchWithSystem)),
      applicationId_(options.applicationId),
      production_(!options.allowAutomation),
      background_{options.background.alpha == 0 ? BYTE{0} : BYTE{255}, options.background.red,
                  options.background.green, options.background.blue},
      keyFile_(std::filesystem::path(widen(dataDirectoryFor(options))) / L"cookie-key.bin"),
      relay_([](CallRelay::Task task) { dispatchToUi(std::move(task)); }) {}

PageHost::~PageHost() {
  close();
}

Result<void> PageHost::attach(ICoreWebView2Environment* environment,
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
  // Links out go through openExternal: the view opens no second window.
  view_->add_NewWindowRequested(
      NewWindowRequested::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        return args->put_Handled(TRUE);
      }).get(),
      &newWindowToken_);
  view_->add_PermissionRequested(
      PermissionRequested::make([this](ICoreWebView2*,
                                       ICoreWebView2PermissionRequestedEventArgs* args) {
        return onPermission(args);
      }).get(),
      &permissionToken_);
  // A new document: its script may ask for the cookie key once. Raised before
  // the document's first script runs.
  view_->add_ContentLoading(
      ContentLoading::make([this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
        keyHandedOut_ = false;
        ++document_;
        return S_OK;
      }).get(),
      &contentToken_);

  const std::wstring script = widen(pageScript(bound_));
  // Navigates once the script is in place, so the first document has the bridge.
  const HRESULT added = view_->AddScriptToExecuteOnDocumentCreated(
      script.c_str(), ScriptAdded::make([view = ComRef<ICoreWebView2>::share(view_.get())](
                                            HRESULT result, LPCWSTR) {
                        if (SUCCEEDED(result)) view->Navigate(widen(kStartAddress).c_str());
                        return S_OK;
                      }).get());
  if (FAILED(added)) return fail("the web view took no bridge script");
  resize();
  controller_->put_IsVisible(TRUE);
  return {};
}

void PageHost::resize() {
  // There is no controller to size before attach or after close.
  if (!controller_) return;
  RECT bounds{};
  GetClientRect(window_, &bounds);
  controller_->put_Bounds(bounds);
}

void PageHost::close() {
  open_.reset();
  relay_.close();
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

// An address off the origin and a path pages_ does not know end the same way, as a 404. The query
// is cut before the lookup: /assets/a.css?v=2 asks pages_ for /assets/a.css.
HRESULT PageHost::onResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  CoTaskText uri;
  request->get_Uri(&uri.text);
  const auto path = pagePathOf(textOf(uri.text));
  std::optional<PageResource> found;
  if (path) found = pages_(*path);

  // Stays null for a 404, which then has no body. The memory stream takes its own copy of the
  // bytes, so found may go when this returns.
  ComRef<IStream> body;
  if (found) {
    *body.put() = SHCreateMemStream(found->bytes.data(), static_cast<UINT>(found->bytes.size()));
  }
  ComRef<ICoreWebView2WebResourceResponse> response;
  environment_->CreateWebResourceResponse(
      body.get(), found ? 200 : 404, found ? L"OK" : L"Not Found",
      responseHeaders(found ? found->mimeType : std::string_view("text/plain")).c_str(),
      response.put());
  if (response) args->put_Response(response.get());
  return S_OK;
}

HRESULT PageHost::onNavigation(ICoreWebView2NavigationStartingEventArgs* args) {
  // The bridge answers whatever page the view shows, so the view never leaves
  // the page's origin.
  CoTaskText uri;
  args->get_Uri(&uri.text);
  if (!isOnPageOrigin(textOf(uri.text))) args->put_Cancel(TRUE);
  return S_OK;
}

HRESULT PageHost::onMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  // Only the page's own documents may post: a frame or a document of any other
  // origin never reaches the bound objects.
  CoTaskText source;
  args->get_Source(&source.text);
  if (!isOnPageOrigin(textOf(source.text))) return S_OK;
  CoTaskText text;
  if (FAILED(args->TryGetWebMessageAsString(&text.text))) return S_OK;

  auto message = decodePageMessage(textOf(text.text));
  if (!message) {
    if (message.error().id) answer(*message.error().id, std::unexpected(message.error().text));
    return S_OK;
  }
  switch (message->channel) {
    case Channel::Call:
      startCall(message->id, message->message);
      break;
    case Channel::Save:
      startSave(message->id, message->message, SaveReply::Whether);
      break;
    case Channel::SaveAs:
      startSave(message->id, message->message, SaveReply::Named);
      break;
    case Channel::Open:
      if (isWebAddress(message->message)) launcher_(message->message);
      break;
    case Channel::Key:
      answerKey(message->id);
      break;
    case Channel::Autostart:
      answer(message->id, autostartOutcome(applicationId_, message->message));
      break;
  }
  return S_OK;
}

HRESULT PageHost::onPermission(ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND asked = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&asked);
  CoTaskText requester;
  args->get_Uri(&requester.text);
  const PermissionKind kind = asked == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS
                                  ? PermissionKind::Notifications
                                  : PermissionKind::Other;
  // Decided here, never left to WebView2's prompt.
  args->put_State(answerPermission(kind, textOf(requester.text)) == PermissionAnswer::Allow
                      ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                      : COREWEBVIEW2_PERMISSION_STATE_DENY);
  return S_OK;
}

void PageHost::startCall(std::uint64_t id, const std::string& message) {
  auto call = decodeBridgeCall(message);
  if (!call) return answer(id, std::unexpected(call.error()));
  auto object = findOperation(bound_, *call);
  if (!object) return answer(id, std::unexpected(object.error()));
  relay_.start([run = (*object)->call, operation = std::move(call->operation),
                arguments = std::move(call->arguments)](
                   CallAnswer answer) mutable { run(operation, arguments, std::move(answer)); },
               [this, id, document = document_](CallOutcome outcome) {
                 if (document == document_) answer(id, outcome);
               });
}

void PageHost::startSave(std::uint64_t id, const std::string& message, SaveReply reply) {
  auto request = decodeSaveRequest(message);
  if (!request) return answer(id, std::unexpected(request.error()));
  // Shown once this handler has returned: the dialog runs a loop of its own,
  // which WebView2 does not allow inside its event handlers. The relay's
  // settle is the way back, so a window closed meanwhile drops the answer.
  relay_.start(
      [this, reply, request = std::move(*request)](CallAnswer done) mutable {
        dispatchToUi([this, reply, open = std::weak_ptr<bool>(open_), request = std::move(request),
                      done = std::move(done)]() mutable {
          // The window may have closed before this came round.
          if (open.expired()) return;
          auto chosen = askWhereToSave(window_, request.suggestedName);
          if (!chosen) return done(std::unexpected(chosen.error()));
          if (!*chosen) return done(saveReplyJson(false));
          if (auto written = writeTextFile(**chosen, request.text); !written) {
            return done(std::unexpected(written.error()));
          }
          // The name the worker settled on in the dialog, which need not be the one offered.
          done(reply == SaveReply::Named ? savedAsReplyJson(savedFileName(**chosen))
                                         : saveReplyJson(true));
        });
      },
      [this, id, document = document_](CallOutcome outcome) {
        if (document == document_) answer(id, outcome);
      });
}

void PageHost::answerKey(std::uint64_t id) {
  // onMessage read only posts of the page's origin; the view never leaves it.
  if (keyHandedOut_) {
    return answer(id, std::unexpected("the cookie key was already handed to this page"));
  }
  keyHandedOut_ = true;
  // A small file and one DPAPI call: answered here, on the UI thread.
  CallOutcome outcome = windows::cookieKeyReply(keyFile_);
  if (!outcome) return answer(id, outcome);
  if (view_) {
    // Every copy of the key's text is wiped before it is freed.
    std::string text = answerEnvelope(id, outcome);
    std::wstring envelope = widen(text);
    wipe(text);
    view_->PostWebMessageAsString(envelope.c_str());
    wipeBytes(envelope.data(), envelope.size() * sizeof(wchar_t));
  }
  wipe(*outcome);
}

void PageHost::answer(std::uint64_t id, const CallOutcome& outcome) {
  // After close there is no view to post to, so a late answer is dropped.
  if (!view_) return;
  view_->PostWebMessageAsString(widen(answerEnvelope(id, outcome)).c_str());
}

}  // namespace quorvane::shell::webview2

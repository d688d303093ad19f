#pragma once

#include <memory>
#include <vector>

#include "shell/page_host/page_host.h"
#include "shell/webview2/webview2_api.h"
#include "shell/window_shell.h"
#include "shell/windows/protected_key_file.h"

namespace quorvane::shell::webview2 {

// WebView2's side of the page host: settings, the bridge script
// (channels.js around bridge.js), the page tree served from memory with the
// host's headers, each post's envelope handed to the host with the address of
// the document that sent it, answers posted back by number, and the host's
// navigation and permission decisions carried out. Does for the host what
// needs Windows: the save dialog, the DPAPI-sealed cookie key and the system's
// browser. Lives on the UI thread.
class WebViewAdapter final : public PageAdapter {
 public:
  WebViewAdapter(const WindowOptions& options, HWND window);
  ~WebViewAdapter() override;
  WebViewAdapter(const WebViewAdapter&) = delete;
  WebViewAdapter& operator=(const WebViewAdapter&) = delete;

  // Takes the view once its controller exists: settings, handlers, script,
  // then the start page. A failure leaves the view unused.
  Result<void> attach(ICoreWebView2Environment* environment, ICoreWebView2Controller* controller);

  // Follows the window's client area.
  void resize();

  // For when the window has gone: replies still to come are dropped, the
  // view's handlers removed and the view closed.
  void close();

  void dispatchToUi(std::move_only_function<void()> task) override;
  void askWhereToSave(const std::string& suggestedName,
                      std::move_only_function<void(SaveChoice)> chosen) override;
  void fetchCookieKey(CallAnswer answered) override;
  void openInBrowser(const std::string& address) override;

  // Posts one answer envelope to the view's document; nothing once the view is
  // gone. `secret`: every copy of its text is wiped before it is freed.
  void post(std::uint64_t id, const CallOutcome& outcome, bool secret);

  // The document the view shows: counted from 1, one more with each new one.
  std::uint64_t document() const { return document_; }

 private:
  HRESULT onResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT onMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT onNavigation(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT onPermission(ICoreWebView2PermissionRequestedEventArgs* args);

  HWND window_;
  PageLookup pages_;
  bool production_;
  COREWEBVIEW2_COLOR background_;
  ComRef<ICoreWebView2Environment> environment_;
  ComRef<ICoreWebView2Controller> controller_;
  ComRef<ICoreWebView2> view_;
  // The page's cookie key, sealed under the user's account beside its data.
  windows::ProtectedKeyFile keyFile_;
  EventRegistrationToken resourceToken_{};
  EventRegistrationToken messageToken_{};
  EventRegistrationToken navigationToken_{};
  EventRegistrationToken newWindowToken_{};
  EventRegistrationToken permissionToken_{};
  EventRegistrationToken contentToken_{};
  // A post's number means something only to the document that posted it: a
  // new one counts from 1 again, so an answer meant for an earlier document
  // must not settle the new one's post of the same number.
  std::uint64_t document_ = 0;
  // Held weakly by work that waits in the UI queue and by answers not yet
  // posted; gone once the adapter closes.
  std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
  PageHost host_;
};

}  // namespace quorvane::shell::webview2

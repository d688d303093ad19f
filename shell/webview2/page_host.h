#pragma once

#include <memory>
#include <vector>

#include "shell/call_relay.h"
#include "shell/webview2/webview2_api.h"
#include "shell/window_shell.h"
#include "shell/windows/protected_key_file.h"

namespace quorvane::shell::webview2 {

// Everything between one WebView2 view and the program: serves the page tree
// from memory on the page's origin, keeps the view on that origin, installs the
// bridge script, answers the page's posts (calls, openExternal, saveFile,
// saveFileAs, cookieKey), and lets the page, and only the page, show notifications. Lives
// on the UI thread.
class PageHost {
 public:
  PageHost(const WindowOptions& options, HWND window);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Takes the view once its controller exists: settings, handlers, script,
  // then the start page. A failure leaves the view unused.
  Result<void> attach(ICoreWebView2Environment* environment, ICoreWebView2Controller* controller);

  // Follows the window's client area.
  void resize();

  // For when the window has gone: replies still to come are dropped, the
  // view's handlers removed and the view closed.
  void close();

 private:
  HRESULT onResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT onMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT onNavigation(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT onPermission(ICoreWebView2PermissionRequestedEventArgs* args);
  void startCall(std::uint64_t id, const std::string& message);
  // How a save answers once written: saveFile with whether, saveFileAs with the name too.
  enum class SaveReply { Whether, Named };
  void startSave(std::uint64_t id, const std::string& message, SaveReply reply);
  void answerKey(std::uint64_t id);
  void answer(std::uint64_t id, const CallOutcome& outcome);

  HWND window_;
  PageLookup pages_;
  std::vector<BoundObject> bound_;
  ExternalLauncher launcher_;
  // Names the program's start with the session (see shell/autostart.h).
  std::string applicationId_;
  bool production_;
  COREWEBVIEW2_COLOR background_;
  ComRef<ICoreWebView2Environment> environment_;
  ComRef<ICoreWebView2Controller> controller_;
  ComRef<ICoreWebView2> view_;
  // The page's cookie key, sealed under the user's account beside its data.
  windows::ProtectedKeyFile keyFile_;
  // Once per document: a script that gets in after the page's own finds it spent.
  bool keyHandedOut_ = false;
  // Counts the view's documents. A post's number means something only to the
  // document that posted it: a new one starts counting again, so an answer
  // meant for an earlier document is dropped instead of settling another call.
  std::uint64_t document_ = 0;
  EventRegistrationToken resourceToken_{};
  EventRegistrationToken messageToken_{};
  EventRegistrationToken navigationToken_{};
  EventRegistrationToken newWindowToken_{};
  EventRegistrationToken permissionToken_{};
  EventRegistrationToken contentToken_{};
  // Held weakly by work that waits in the UI queue; gone once the host closes.
  std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
  CallRelay relay_;
};

}  // namespace quorvane::shell::webview2

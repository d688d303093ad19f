#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/webview2/standin/records.h"
#include "shell/webview2/webview2_api.h"

// A scripted stand-in for the part of the WebView2 runtime the window shell
// uses, written from the SDK's header: the environment, the controller, the
// view with its settings, resource requests through the shell's filters, the
// one message channel each way, the document-created script, navigations and
// the permission and new-window events. The shell reaches it through the
// stand-in WebView2Loader.dll beside the test program (loader_shim.cpp), so it
// runs as in the product, from shell::run on.
//
// A test makes one Runtime, sets its script, and calls shell::run: the script
// runs on the UI thread, inside the window's message loop, once the shell's
// first navigation has completed, and plays the page and its user. Everything
// here belongs to that thread.
namespace quorvane::shell::webview2::standin {

class View;

class Runtime {
 public:
  using Script = std::function<void(Runtime&)>;

  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // What plays the page once its first document is in. When it returns with
  // the window still open, the window is closed. A shell that never gets
  // there is stopped after `limit`, and `timedOut()` says so.
  void play(Script script, std::chrono::milliseconds limit = std::chrono::seconds(20));

  // --- What the page and its user do (from the script).

  // A request of the page's documents (a script, an image, a fetch): the
  // shell's answer, or nothing when none of its filters takes the address (the
  // request would go to the network).
  std::optional<Served> request(const std::string& uri);
  // A navigation the page starts (a link, location.href): whether the shell
  // let it go on. One that goes on makes a new document.
  bool navigate(const std::string& uri);
  // chrome.webview.postMessage(text) from a document at `source`.
  void postText(const std::string& source, const std::string& text);
  // chrome.webview.postMessage(value) with a value that is not a string.
  void postJson(const std::string& source, const std::string& json);
  // A new window the page asks for (window.open, a link with a target):
  // whether the shell marked it handled.
  bool askNewWindow(const std::string& uri);
  // A permission the page at `source` asks for: the state the shell set.
  COREWEBVIEW2_PERMISSION_STATE askPermission(COREWEBVIEW2_PERMISSION_KIND kind,
                                              const std::string& source);
  // Runs the window's messages until `done` holds or `limit` has passed;
  // whether it holds.
  bool waitFor(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5));
  // The user closes the window (its close box).
  void closeWindow();
  // The window the shell made the view in.
  HWND window() const { return parent_; }

  // --- What the shell did.

  // The user data folder the environment was made with.
  const std::wstring& userDataFolder() const { return userDataFolder_; }
  bool timedOut() const { return timedOut_; }
  // The document the view shows now (1 for the first one), and its address.
  int document() const;
  std::string source() const;
  // The first document's own response.
  const std::optional<Served>& firstDocument() const;
  // Every post of the shell, in order, and those that reached the document
  // the view shows now.
  const std::vector<ShellPost>& posts() const;
  std::vector<std::string> postsToThisDocument() const;
  // Posts the shell made after it had closed the view (the real runtime
  // refuses them); must stay 0.
  int postsAfterClose() const;
  const ViewSettings& settings() const;
  std::vector<std::string> filters() const;
  std::vector<std::string> documentScripts() const;
  // Event handlers the shell has left on the view: after it closes, none.
  std::size_t handlersLeft() const;
  bool closedByShell() const;

  // For the loader's entry points (loader_shim.cpp, through the program's exports).
  static Runtime* current();
  HRESULT createEnvironment(const std::wstring& userDataFolder,
                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);
  // Runs `task` later on this thread, from its message loop, as WebView2
  // raises its completions and events.
  using Task = std::move_only_function<void()>;
  void later(Task task);
  // The view's first document committed: the script's turn.
  void pageLoaded();
  void attach(View* view, HWND parent);

 private:
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void runLater();
  View& view() const;

  HWND queueWindow_ = nullptr;
  std::vector<Task> tasks_;
  Script script_;
  std::chrono::milliseconds limit_ = std::chrono::seconds(20);
  bool played_ = false;
  bool timedOut_ = false;
  std::wstring userDataFolder_;
  HWND parent_ = nullptr;
  ComRef<View> view_;
};

}  // namespace quorvane::shell::webview2::standin

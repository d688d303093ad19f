#include <shlobj.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "shell/webview2/close_dialog.h"
#include "shell/webview2/com_handler.h"
#include "shell/webview2/installer_process.h"
#include "shell/webview2/loader.h"
#include "shell/webview2/main_window.h"
#include "shell/webview2/runtime_bootstrap.h"
#include "shell/webview2/ui_queue.h"
#include "shell/webview2/webview_adapter.h"
#include "shell/window_shell.h"
#include "shell/windows/wide_text.h"

namespace quorvane::shell {

namespace {

using webview2::ComRef;
using windows::narrow;
using windows::widen;

using EnvironmentCreated =
    webview2::Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>;
using ControllerCreated =
    webview2::Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>;

std::string localAppData() {
  PWSTR path = nullptr;
  std::string result;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) {
    result = narrow(path);
  }
  // The shell call asks for the pointer to be freed whether or not it succeeded; freeing null does
  // nothing.
  CoTaskMemFree(path);
  return result;
}

// COM for this thread, single-threaded as WebView2 requires, for one run.
struct ComApartment {
  HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~ComApartment() {
    // Only a successful start may be balanced, and S_FALSE, for COM already started on this
    // thread, counts as one.
    if (SUCCEEDED(started)) CoUninitialize();
  }
};

// With an application id, one window per user session: a second start brings
// the first one's window to the front and ends.
struct SingleInstance {
  HANDLE mutex = nullptr;
  bool first = true;

  // The mutex is never owned; its existence is the signal. A second start still gets a valid
  // handle, with ERROR_ALREADY_EXISTS set. With an empty id, or when no mutex could be made, this
  // start counts as the first.
  explicit SingleInstance(const std::string& applicationId) {
    if (applicationId.empty()) return;
    mutex = CreateMutexW(nullptr, FALSE, widen("Local\\" + applicationId).c_str());
    first = mutex == nullptr || GetLastError() != ERROR_ALREADY_EXISTS;
  }
  ~SingleInstance() {
    if (mutex != nullptr) CloseHandle(mutex);
  }

  static void bringFirstForward() {
    if (HWND window = FindWindowW(webview2::kWindowClass, nullptr)) {
      // Bringing a minimised window to the foreground does not restore it, so that comes first.
      if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
      SetForegroundWindow(window);
    }
  }
};

// The steps refer to loader and source without copying them, so both must outlive the returned
// value.
webview2::RuntimeSteps runtimeSteps(const webview2::Loader& loader, const RuntimeSource& source) {
  return {
      .installed = [&loader] { return loader.runtimeInstalled(); },
      .download = [&source]() -> Result<std::string> {
        // Calling an empty std::function would throw, so a missing downloader is reported like a
        // missing address.
        if (source.address.empty() || !source.download) {
          return fail("this build has no address to download it from");
        }
        return source.download(source.address);
      },
      .install = webview2::runInstaller,
  };
}

// Creates the environment, then the view inside `window`, and hands both to
// `host`. A failure on the way ends the message loop with `failure` set.
void startView(const webview2::Loader& loader, const std::wstring& dataFolder,
               webview2::MainWindow& window, webview2::WebViewAdapter& host,
               std::optional<Error>& failure) {
  auto stop = [&failure, &window](std::string text) {
    failure = Error{std::move(text)};
    DestroyWindow(window.handle());
  };
  const HRESULT started = loader.createEnvironment(
      dataFolder,
      EnvironmentCreated::make([&window, &host, stop](HRESULT result,
                                                      ICoreWebView2Environment* environment) {
        if (FAILED(result) || environment == nullptr) {
          stop("the WebView2 runtime did not start");
          return S_OK;
        }
        environment->CreateCoreWebView2Controller(
            window.handle(),
            ControllerCreated::make([&host, stop,
                                     keep = ComRef<ICoreWebView2Environment>::share(environment)](
                                        HRESULT made, ICoreWebView2Controller* controller) {
              if (FAILED(made) || controller == nullptr) {
                stop("the web view could not be created in the window");
              } else if (auto attached = host.attach(keep.get(), controller); !attached) {
                stop(attached.error().message);
              }
              return S_OK;
            }).get());
        return S_OK;
      }).get());
  if (FAILED(started)) stop("the WebView2 runtime did not start");
}

}  // namespace

// A given directory is used as it stands. Otherwise a local data folder of
// C:\Users\me\AppData\Local gives C:\Users\me\AppData\Local\quorvane.
std::string dataDirectoryFor(const WindowOptions& options) {
  if (!options.dataDirectory.empty()) return options.dataDirectory;
  return localAppData() + "\\quorvane";
}

Result<void> run(const WindowOptions& options) {
  const SingleInstance instance(options.applicationId);
  if (!instance.first) {
    SingleInstance::bringFirstForward();
    return {};
  }
  const ComApartment apartment;
  if (FAILED(apartment.started)) return fail("COM could not start on this thread");

  auto loader = webview2::Loader::open(webview2::programFolder());
  if (!loader) return std::unexpected(loader.error());
  if (auto runtime = webview2::ensureRuntime(runtimeSteps(*loader, options.runtimeSource));
      !runtime) {
    return std::unexpected(runtime.error());
  }

  if (auto queue = webview2::openUiQueue(); !queue) return std::unexpected(queue.error());
  std::stop_source windowClosed;
  std::optional<Error> failure;
  {
    // Members go in reverse order of their making: the startup thread is joined
    // before the host it may still be answering through.
    std::unique_ptr<webview2::WebViewAdapter> host;
    auto window = webview2::MainWindow::create(
        options,
        {.resized =
             [&host] {
               if (host) host->resize();
             },
         .closed =
             [&windowClosed, &host] {
               windowClosed.request_stop();
               // The page is gone with its window: answers still to come are dropped
               // from here on, not delivered to a view that nobody sees.
               if (host) host->close();
             },
         .mayClose =
             [&options](HWND handle) { return webview2::mayClose(handle, options.runningTasks); }});
    if (!window) {
      webview2::closeUiQueue();
      return std::unexpected(window.error());
    }
    host = std::make_unique<webview2::WebViewAdapter>(options, (*window)->handle());
    (*window)->show();
    startView(*loader, widen(dataDirectoryFor(options)), **window, *host, failure);

    std::jthread startup;
    if (options.onStartup && !failure) {
      startup =
          std::jthread([&options, token = windowClosed.get_token()] { options.onStartup(token); });
    }

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    windowClosed.request_stop();
    host->close();
    startup = {};
    host.reset();
    window->reset();
  }
  // Replies that came back after the window went are dropped here, on this
  // thread, together with what they held.
  webview2::closeUiQueue();
  if (failure) return std::unexpected(*failure);
  return {};
}

}  // namespace quorvane::shell

#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

// The window shell: one window showing a page served from a file tree built
// into the program, with bound objects the page's script can call. This header
// is the whole contract; shell/gtk/ implements `run` with GTK 3 and WebKitGTK,
// shell/webview2/ with WebView2 on Windows, and both leave what the page may do
// to the page host they share (shell/page_host/).
namespace quorvane::shell {

struct Rgba {
  std::uint8_t red = 255;
  std::uint8_t green = 255;
  std::uint8_t blue = 255;
  std::uint8_t alpha = 255;
};

// A file of the page's origin. The bytes must outlive the shell (a static
// tree built into the program does).
struct PageResource {
  std::span<const unsigned char> bytes;
  std::string_view mimeType;
};

// Answers an absolute request path (no query) or nothing for not found. Called
// on the UI thread.
using PageLookup = std::function<std::optional<PageResource>(std::string_view path)>;

// A call's outcome: the reply as JSON text, or the text the call is rejected with.
using CallOutcome = std::expected<std::string, std::string>;
// Takes a call's outcome, once, on any thread.
using CallAnswer = std::move_only_function<void(CallOutcome)>;

// An object whose operations the page can call as
// `window.quorvane.<name>.<operation>(...args)`, each returning a promise.
struct BoundObject {
  std::string name;
  std::vector<std::string> operations;
  // Starts one operation; `arguments` is the JSON text of an array of the
  // call's arguments. Called on the UI thread, so it must not block: it
  // answers through `answer`, at once or later from any thread.
  std::function<void(std::string_view operation, std::string_view arguments, CallAnswer answer)>
      call;
};

// Hands a web address to the system's browser.
using ExternalLauncher = std::function<void(const std::string& address)>;

// How a shell whose web view may be missing from the machine obtains it: the
// Windows one downloads and runs Microsoft's WebView2 bootstrapper. The GTK
// shell needs none (WebKitGTK is a package the program depends on).
struct RuntimeSource {
  // Where the installer is downloaded from; empty: nothing is downloaded.
  std::string address;
  // Downloads `address` within the program's request limit and answers the
  // bytes. Called on the UI thread before the window opens.
  std::function<Result<std::string>(const std::string& address)> download;
};

struct WindowOptions {
  // The program's id on the session bus: while a window of it is open, a second
  // run with the same id brings that window to the front and returns at once.
  // Empty: every run opens a window of its own.
  std::string applicationId;
  std::string title;
  int width = 800;
  int height = 600;
  Rgba background;
  PageLookup pages;
  // Called once, on a thread of its own, while the window starts; the token
  // fires when the window closes.
  std::function<void(std::stop_token)> onStartup;
  std::vector<BoundObject> bound;
  // Lets WebKit's WebDriver take the window over. Test builds only.
  bool allowAutomation = false;
  // Where the page's local storage is kept between runs; empty means the
  // user's data directory plus "quorvane" (see dataDirectoryFor).
  std::string dataDirectory;
  // What the page's openExternal reaches, and only with a web address (see
  // shell/external_address.h); empty means the system's default handler.
  ExternalLauncher openExternal;
  RuntimeSource runtimeSource;
  // How many tasks are running, asked on the UI thread when the worker closes
  // the window: while any runs, the window asks first (shell/close_question.h),
  // since closing it ends the process and every claim. Empty: it closes at once.
  std::function<std::size_t()> runningTasks;
};

// The folder that `run` keeps the page's data in for these options: their own
// dataDirectory, else the user's data directory plus "quorvane" (on Linux
// $XDG_DATA_HOME/quorvane, on Windows %LOCALAPPDATA%\quorvane).
std::string dataDirectoryFor(const WindowOptions& options);

// Opens the window and returns once it has closed, or at once with a failure
// when the shell cannot start (no display, for instance). When another run with
// the same applicationId has its window open, that window is brought to the
// front instead and this returns at once, successfully. Call from the
// process's main thread, once.
Result<void> run(const WindowOptions& options);

}  // namespace quorvane::shell

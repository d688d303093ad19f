#pragma once

#include <functional>
#include <memory>

#include "common/error.h"
#include "shell/webview2/webview2_api.h"
#include "shell/window_shell.h"

namespace quorvane::shell::webview2 {

// The window class every run registers; a second start finds the first
// window by it.
inline constexpr const wchar_t* kWindowClass = L"quorvane.window";

// The program's top-level window: title, client size at the screen's scale,
// background colour and the program's icon. Lives on the UI thread.
class MainWindow {
 public:
  struct Events {
    std::function<void()> resized;
    std::function<void()> closed;  // the window is being destroyed
    // Asked when the worker closes the window; false keeps it open. Empty: it closes.
    std::function<bool(HWND window)> mayClose;
  };

  static Result<std::unique_ptr<MainWindow>> create(const WindowOptions& options, Events events);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND handle() const { return window_; }
  void show();

 private:
  explicit MainWindow(Events events) : events_(std::move(events)) {}
  static LRESULT CALLBACK onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  Events events_;
  HWND window_ = nullptr;
  HBRUSH background_ = nullptr;
  // While the close question is shown, a second close waits for its answer.
  bool asking_ = false;
};

}  // namespace quorvane::shell::webview2

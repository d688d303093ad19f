#include "shell/webview2/main_window.h"

#include "shell/windows/wide_text.h"

namespace quorvane::shell::webview2 {

namespace {

// The program's icon group in its resources (app/windows/quorvane.rc).
constexpr WORD kIconResource = 1;

// A width of 1200 at 144 dots per inch becomes 1800; MulDiv rounds to the nearest.
int scaled(int size, int dotsPerInch) {
  return MulDiv(size, dotsPerInch, 96);
}

int screenDotsPerInch() {
  HDC screen = GetDC(nullptr);
  const int dots = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dots > 0 ? dots : 96;
}

}  // namespace

Result<std::unique_ptr<MainWindow>> MainWindow::create(const WindowOptions& options,
                                                       Events events) {
  std::unique_ptr<MainWindow> self(new MainWindow(std::move(events)));
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  self->background_ = CreateSolidBrush(
      RGB(options.background.red, options.background.green, options.background.blue));

  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  type.lpfnWndProc = onMessage;
  type.hInstance = instance;
  type.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
  type.hIconSm = type.hIcon;
  type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  type.hbrBackground = self->background_;
  type.lpszClassName = kWindowClass;
  RegisterClassExW(&type);  // fails harmlessly when a previous run registered it

  // The options give the page's size in pixels at 96 dots per inch.
  const int dots = screenDotsPerInch();
  const DWORD style = WS_OVERLAPPEDWINDOW;
  RECT frame{0, 0, scaled(options.width, dots), scaled(options.height, dots)};
  // Grows the rectangle outwards, so left and top turn negative and the window's size is the
  // difference of the edges.
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  self->window_ = CreateWindowExW(0, kWindowClass, windows::widen(options.title).c_str(), style,
                                  CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                  frame.bottom - frame.top, nullptr, nullptr, instance, self.get());
  if (self->window_ == nullptr) return fail("cannot create the window");
  return self;
}

MainWindow::~MainWindow() {
  if (window_ != nullptr) {
    // With the pointer cleared, the WM_DESTROY sent by DestroyWindow no longer reaches this
    // object: closed is not called and no quit message is posted.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  if (background_ != nullptr) DeleteObject(background_);
}

void MainWindow::show() {
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
}

LRESULT CALLBACK MainWindow::onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) {
    switch (message) {
      case WM_SIZE:
        if (self->events_.resized) self->events_.resized();
        return 0;
      case WM_CLOSE:
        if (self->asking_) return 0;
        if (self->events_.mayClose) {
          self->asking_ = true;
          const bool close = self->events_.mayClose(window);
          self->asking_ = false;
          if (!close) return 0;
        }
        break;  // DefWindowProc destroys the window
      case WM_DESTROY:
        self->window_ = nullptr;
        if (self->events_.closed) self->events_.closed();
        PostQuitMessage(0);
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace quorvane::shell::webview2

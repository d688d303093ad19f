#include "shell/webview2/ui_queue.h"

#include <windows.h>

#include <mutex>
#include <utility>
#include <vector>

namespace quorvane::shell::webview2 {

namespace {

constexpr UINT kRunTasks = WM_APP + 1;
constexpr const wchar_t* kClassName = L"quorvane.ui-queue";

struct Queue {
  std::mutex mutex;
  std::vector<UiTask> tasks;  // guarded by mutex
  HWND window = nullptr;      // guarded by mutex; null while closed
  bool wakePending = false;   // guarded by mutex: one wake message at a time is enough
};

Queue& queue() {
  static Queue instance;
  return instance;
}

void runTasks() {
  std::vector<UiTask> batch;
  {
    const std::lock_guard lock(queue().mutex);
    batch.swap(queue().tasks);
    queue().wakePending = false;
  }
  // Each task runs and is destroyed here, on the UI thread.
  for (UiTask& task : batch) {
    task();
    task = nullptr;
  }
}

LRESULT CALLBACK onMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunTasks) {
    runTasks();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

Result<void> openUiQueue() {
  WNDCLASSEXW type{};
  type.cbSize = sizeof(type);
  type.lpfnWndProc = onMessage;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = kClassName;
  RegisterClassExW(&type);  // fails harmlessly when a previous run registered it
  HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                type.hInstance, nullptr);
  if (window == nullptr) return fail("cannot create the UI thread's message window");
  const std::lock_guard lock(queue().mutex);
  queue().window = window;
  // Tasks dispatched before the queue opened get their wake now.
  queue().wakePending = !queue().tasks.empty();
  if (queue().wakePending) PostMessageW(window, kRunTasks, 0, 0);
  return {};
}

void dispatchToUi(UiTask task) {
  const std::lock_guard lock(queue().mutex);
  queue().tasks.push_back(std::move(task));
  if (queue().window != nullptr && !queue().wakePending) {
    queue().wakePending = PostMessageW(queue().window, kRunTasks, 0, 0) != 0;
  }
}

void closeUiQueue() {
  HWND window = nullptr;
  {
    const std::lock_guard lock(queue().mutex);
    window = std::exchange(queue().window, nullptr);
  }
  if (window != nullptr) DestroyWindow(window);
  runTasks();
}

}  // namespace quorvane::shell::webview2

#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>

namespace quorvane::shell::webview2 {

// Whether the window may close now: at once while no task runs, else what the
// worker answers to the close question (shell/close_question.h), asked in a
// task dialog owned by `owner`. Windows' own dialog: it answers even when the
// page hangs.
bool mayClose(HWND owner, const std::function<std::size_t()>& runningTasks);

}  // namespace quorvane::shell::webview2

#pragma once

#include <functional>

namespace quorvane::shell::gtk {

// The one way onto the UI thread: runs `task` from the default main context,
// later, and destroys it there. Callable from any thread.
void dispatchToUi(std::move_only_function<void()> task);

// Runs every task already dispatched. For the end of a run, so that no task,
// and nothing it owns, outlives the shell.
void drainUiTasks();

}  // namespace quorvane::shell::gtk

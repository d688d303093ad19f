#pragma once

#include <functional>

#include "common/error.h"

namespace quorvane::shell::webview2 {

// The one way onto the UI thread under Windows: tasks wait in a queue, and a
// message to a message-only window of the UI thread runs them, so they also run
// while a modal loop (the save dialog) pumps messages.
//
// openUiQueue() and closeUiQueue() belong to the UI thread, once each per run;
// dispatchToUi() may be called from any thread at any time. Tasks dispatched
// while no queue is open wait until the next drain.
using UiTask = std::move_only_function<void()>;

Result<void> openUiQueue();
void dispatchToUi(UiTask task);
// Stops waking the UI thread and runs every task already dispatched, so that no
// task, and nothing it owns, outlives the shell.
void closeUiQueue();

}  // namespace quorvane::shell::webview2

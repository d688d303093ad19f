#include "shell/gtk/ui_dispatch.h"

#include <glib.h>

#include <atomic>

namespace quorvane::shell::gtk {

namespace {

using Task = std::move_only_function<void()>;

// Tasks dispatched and not yet destroyed.
std::atomic<int> pendingTasks{0};

gboolean runTask(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void destroyTask(gpointer data) {
  delete static_cast<Task*>(data);
  pendingTasks.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace

void dispatchToUi(std::move_only_function<void()> task) {
  pendingTasks.fetch_add(1, std::memory_order_acq_rel);
  g_idle_add_full(G_PRIORITY_DEFAULT, runTask, new Task(std::move(task)), destroyTask);
}

void drainUiTasks() {
  // Idle sources are always ready, so each blocking iteration makes progress;
  // other sources of the context (WebKit's timers) do not keep us here.
  while (pendingTasks.load(std::memory_order_acquire) > 0) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace quorvane::shell::gtk

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "shell/gtk/automation.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/main_window.h"
#include "shell/gtk/page_bridge.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/ui_dispatch.h"
#include "shell/window_shell.h"

namespace quorvane::shell {

namespace {

std::string userDirectory(const char* base, const std::string& chosen) {
  if (!chosen.empty()) return chosen;
  gchar* path = g_build_filename(base, "quorvane", nullptr);
  std::string result(path);
  g_free(path);
  return result;
}

struct MainLoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};

}  // namespace

std::string dataDirectoryFor(const WindowOptions& options) {
  return userDirectory(g_get_user_data_dir(), options.dataDirectory);
}

Result<void> run(const WindowOptions& options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("cannot open a display for the window (is DISPLAY or WAYLAND_DISPLAY set?)");
  }

  // Persistent, so the page's local storage and key store survive restarts.
  const std::string dataDirectory = dataDirectoryFor(options);
  const std::string cacheDirectory = userDirectory(g_get_user_cache_dir(), {});
  gtk::GObjectPtr<WebKitWebsiteDataManager> data(
      webkit_website_data_manager_new("base-data-directory", dataDirectory.c_str(),
                                      "base-cache-directory", cacheDirectory.c_str(), nullptr));
  gtk::GObjectPtr<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(data.get()));
  gtk::registerPageScheme(context.get(), options.pages);

  gtk::GObjectPtr<WebKitUserContentManager> contents(webkit_user_content_manager_new());
  std::unique_ptr<GMainLoop, MainLoopUnref> loop(g_main_loop_new(nullptr, FALSE));
  std::stop_source windowClosed;

  {
    gtk::PageBridge bridge(contents.get(), options.bound);
    gtk::MainWindow window(options, context.get(), contents.get(), [&] {
      windowClosed.request_stop();
      g_main_loop_quit(loop.get());
    });
    std::optional<gtk::AutomationHook> automation;
    if (options.allowAutomation) automation.emplace(context.get(), window.view());

    std::jthread startup;
    if (options.onStartup) {
      startup =
          std::jthread([&options, token = windowClosed.get_token()] { options.onStartup(token); });
    }
    window.open();
    g_main_loop_run(loop.get());

    windowClosed.request_stop();
    bridge.close();
  }
  // Replies that came back after the window went are dropped here, on this
  // thread, together with the page's promises they held.
  gtk::drainUiTasks();
  return {};
}

}  // namespace quorvane::shell

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/private_files.h"
#include "shell/gtk/automation.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/main_window.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/ui_dispatch.h"
#include "shell/gtk/webkit_adapter.h"
#include "shell/page_languages.h"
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

// WebKit's own cache, apart from the page's data.
std::string cacheDirectory() {
  return userDirectory(g_get_user_cache_dir(), {});
}

// The user's languages as tags the page's script accepts (shell/page_languages.h says
// why WebKit's own are not enough).
void setPageLanguages(WebKitWebContext* context) {
  std::vector<std::string_view> localeNames;
  for (const gchar* const* name = g_get_language_names(); *name; ++name)
    localeNames.emplace_back(*name);
  const std::vector<std::string> tags = pageLanguages(localeNames);
  std::vector<const gchar*> list;
  list.reserve(tags.size() + 1);
  for (const std::string& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

// The page's scheme and languages are set before any view of the context exists.
WebKitWebContext* contextServing(WebKitWebsiteDataManager* data, const PageLookup& pages) {
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  gtk::registerPageScheme(context, pages);
  setPageLanguages(context);
  return context;
}

// Everything the first instance shows, made on its first activation. Members
// go in reverse order: the startup thread is joined before the window and the
// bridge it may still be answering through.
struct Session {
  Session(const WindowOptions& options, GtkApplication* application, std::stop_source& windowClosed)
      : data(webkit_website_data_manager_new(
            // Persistent, so the page's local storage and key store survive restarts.
            "base-data-directory", dataDirectoryFor(options).c_str(), "base-cache-directory",
            cacheDirectory().c_str(), nullptr)),
        context(contextServing(data.get(), options.pages)),
        contents(webkit_user_content_manager_new()),
        bridge(contents.get(), options.bound, options.openExternal, options.applicationId),
        window(options, context.get(), contents.get(), [&windowClosed, application] {
          windowClosed.request_stop();
          g_application_quit(G_APPLICATION(application));
        }) {
    gtk_window_set_application(window.window(), application);
    bridge.watchPage(window.view());
    if (options.allowAutomation) automation.emplace(context.get(), window.view());
    if (options.onStartup) {
      startup =
          std::jthread([&options, token = windowClosed.get_token()] { options.onStartup(token); });
    }
    window.open();
  }

  gtk::GObjectPtr<WebKitWebsiteDataManager> data;
  gtk::GObjectPtr<WebKitWebContext> context;
  gtk::GObjectPtr<WebKitUserContentManager> contents;
  gtk::WebKitAdapter bridge;
  gtk::MainWindow window;
  std::optional<gtk::AutomationHook> automation;
  std::jthread startup;
};

struct Activation {
  const WindowOptions& options;
  std::stop_source windowClosed;
  std::optional<Session> session;
};

// The first activation opens the window; every later one (a second start of
// the program, arriving over the session bus) brings that window to the front.
void onActivate(GApplication* application, gpointer data) {
  auto& activation = *static_cast<Activation*>(data);
  if (activation.session) {
    gtk_window_present(activation.session->window.window());
    return;
  }
  activation.session.emplace(activation.options, GTK_APPLICATION(application),
                             activation.windowClosed);
}

}  // namespace

std::string dataDirectoryFor(const WindowOptions& options) {
  return userDirectory(g_get_user_data_dir(), options.dataDirectory);
}

Result<void> run(const WindowOptions& options) {
  // Before GtkApplication, whose own start-up aborts the process without a display.
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("cannot open a display for the window (is DISPLAY or WAYLAND_DISPLAY set?)");
  }

  // Before WebKit first writes: the page's account book lives here, and without
  // a secret service the key that opens it too. A folder left readable by an
  // earlier version is tightened. The cache is WebKit's, kept as private.
  for (const std::string& folder : {dataDirectoryFor(options), cacheDirectory()}) {
    if (auto made = makePrivateFolder(folder); !made) return std::unexpected(made.error());
  }

  // With an id, the program is one instance per session bus: a second start
  // hands its activation to the first and returns here with nothing opened.
  // Where no session bus answers, GLib runs the program as a non-unique one.
  const char* id = options.applicationId.empty() ? nullptr : options.applicationId.c_str();
  gtk::GObjectPtr<GtkApplication> application(gtk_application_new(
      id, options.applicationId.empty() ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS));
  Activation activation{options, {}, std::nullopt};
  g_signal_connect(application.get(), "activate", G_CALLBACK(onActivate), &activation);

  // No arguments: the program reads its own command line before it gets here.
  g_application_run(G_APPLICATION(application.get()), 0, nullptr);

  if (activation.session) {
    activation.windowClosed.request_stop();
    activation.session->bridge.close();
    activation.session.reset();
  }
  // Replies that came back after the window went are dropped here, on this
  // thread, together with the page's promises they held.
  gtk::drainUiTasks();
  return {};
}

}  // namespace quorvane::shell

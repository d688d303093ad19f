// shell::run in this process, under Xvfb, with a page tree and a bound object
// of the test's own: the page reports back through the bridge, and the test
// closes the window the way a user would, then checks what run promised.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window_shell.h"

namespace quorvane::shell {
namespace {

// Only a view: the text must outlive the response that serves it, which the constants below do.
std::span<const unsigned char> bytesOf(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The script is loaded as a module because it uses await at its top level.
constexpr std::string_view kStartPage =
    R"(<!doctype html><html><head><script type="module" src="/assets/report.js"></script>)"
    R"(</head><body></body></html>)";

// Runs after the bridge script: reports what it found and how a call settled.
constexpr std::string_view kReportScript = R"js(
  const found = typeof window.quorvane?.Probe?.Echo === 'function';
  const settled = await window.quorvane.Probe.Echo('ping', 2).then(
      (value) => ({ value }), (reason) => ({ reason: String(reason) }));
  const failed = await window.quorvane.Probe.Fail().then(
      () => 'resolved', (reason) => typeof reason + ':' + reason);
  // Every kind of address the page might pass on; only the two web ones may
  // reach the launcher. The echo after them arrives behind them.
  for (const address of ['file:///etc/passwd', 'javascript:alert(1)', 'smb://server/share',
                         '/relative/path', 'relative.html', '//example.com/no-scheme',
                         'https://example.com/a\nfile:///etc/passwd', 'https://example.com/\r\n',
                         'https://example.com/a\u0000b', 'x-scheme-handler://open',
                         'https://example.com/help?topic=claims', 'http://example.com/plain']) {
    window.quorvane.openExternal(address);
  }
  await window.quorvane.Probe.Echo('after the addresses');
  // Posted straight to the handler, past the bridge script, as a hostile page could.
  const deepText = '{"object":"Probe","operation":"Echo","arguments":[' +
      '['.repeat(100000) + ']'.repeat(100000) + ']}';
  const deep = await window.webkit.messageHandlers.quorvaneCall.postMessage(deepText).then(
      () => 'resolved', (reason) => (reason instanceof Error ? reason.message : String(reason)));
  await window.quorvane.Probe.Report({ found, settled, failed, deep, origin: location.origin });
)js";

gboolean closeEveryWindow(gpointer) {
  // As the window manager's close would: the window is destroyed.
  GList* windows = gtk_window_list_toplevels();
  // The list is GTK's copy, so destroying a window leaves the links being walked intact. Hidden
  // toplevels are skipped.
  for (GList* item = windows; item; item = item->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(item->data))) gtk_widget_destroy(GTK_WIDGET(item->data));
  }
  g_list_free(windows);
  return G_SOURCE_REMOVE;
}

TEST(ShellRun, ServesThePageBridgesCallsAndEndsWhenTheWindowCloses) {
  char pattern[] = "/tmp/quorvane-shell-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);

  std::mutex mutex;
  std::string report;
  std::atomic<bool> startupCalled{false};
  std::stop_token startupToken;
  std::vector<std::string> launched;

  WindowOptions options;
  options.title = "quorvane shell test";
  options.width = 640;
  options.height = 480;
  options.dataDirectory = std::string(pattern) + "/data";
  options.openExternal = [&](const std::string& address) {
    std::lock_guard lock(mutex);
    launched.push_back(address);
  };
  options.pages = [](std::string_view path) -> std::optional<PageResource> {
    if (path == "/") return PageResource{bytesOf(kStartPage), "text/html"};
    if (path == "/assets/report.js") return PageResource{bytesOf(kReportScript), "text/javascript"};
    return std::nullopt;
  };
  options.onStartup = [&](std::stop_token token) {
    std::lock_guard lock(mutex);
    startupToken = token;
    startupCalled = true;
  };
  options.bound = {BoundObject{
      .name = "Probe",
      .operations = {"Echo", "Fail", "Report"},
      .call =
          [&](std::string_view operation, std::string_view arguments, CallAnswer answer) {
            if (operation == "Echo") return answer(std::string(arguments));
            if (operation == "Fail") return answer(std::unexpected(std::string("probe failure")));
            {
              std::lock_guard lock(mutex);
              report = arguments;
            }
            g_idle_add(closeEveryWindow, nullptr);
            answer("null");
          },
  }};

  // A desktop's usual umask: the data folder is the user's alone all the same.
  const mode_t previousUmask = ::umask(022);
  auto ran = run(options);
  ::umask(previousUmask);
  ASSERT_TRUE(ran) << ran.error().message;
  struct stat data {};
  ASSERT_EQ(::stat(options.dataDirectory.c_str(), &data), 0);
  EXPECT_EQ(data.st_mode & 0777, 0700u) << "the page's data folder is open to others";

  std::lock_guard lock(mutex);
  EXPECT_TRUE(startupCalled);
  EXPECT_TRUE(startupToken.stop_requested()) << "closing the window must fire the startup token";
  const auto reported = nlohmann::json::parse(report, nullptr, false);
  ASSERT_TRUE(reported.is_array() && reported.size() == 1) << report;
  EXPECT_EQ(reported[0]["found"], true) << "the bridge was not there before the page's script";
  EXPECT_EQ(reported[0]["settled"]["value"], nlohmann::json::parse(R"(["ping",2])"));
  EXPECT_EQ(reported[0]["failed"], "string:probe failure");
  EXPECT_EQ(reported[0]["origin"], "quorvane://localhost");
  EXPECT_EQ(reported[0]["deep"], "the call nests too deep");
  EXPECT_EQ(launched, (std::vector<std::string>{"https://example.com/help?topic=claims",
                                                "http://example.com/plain"}));
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
}

}  // namespace
}  // namespace quorvane::shell

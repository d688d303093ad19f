// Start-up timings of the real program in a real window (its test-build twin, under Xvfb):
// from starting the process to the page drawn, and to the page's first label load for a
// worker whose account is already stored. Prints figures; not a test.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp"
//   build/bench/app/window_tests/window_timing
//
// The moments are the page's own Performance marks (frontend/src/lib/timingMarks.ts), read
// against this program's clock: both are the machine's wall clock in milliseconds.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/window_tests/webdriver.h"
#include "app/window_tests/window_support.h"
#include "tools/sandbox/fake_platform.h"

namespace {

using namespace quorvane;
using namespace quorvane::window_tests;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kWorker = "计时老师";
constexpr const char* kCookie = "timing_session=window-timing-worker";

double epochMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Waits for a mark and gives its moment on the wall clock.
Result<double> markTime(WebDriver& driver, const std::string& name) {
  auto value = waitInPage(driver, R"js(
    const entry = performance.getEntriesByName(arguments[0], 'mark')[0];
    return entry ? performance.timeOrigin + entry.startTime : null;
  )js",
                          json::array({name}), std::chrono::seconds(60));
  if (!value) return std::unexpected(value.error());
  if (!value->is_number()) return fail("mark " + name + " is not a number");
  return value->get<double>();
}

struct Start {
  double renderedMs = 0;
  double drawnMs = 0;
  double labelsMs = -1;  // -1: no account, so no label load
};

class Timing {
 public:
  Timing(fs::path home, fake::FakePlatform& platform)
      : home_(std::move(home)), platform_(platform) {}

  Result<Start> start(bool expectLabels, bool addAccount) {
    auto driver = WebDriver::start({
        {"XDG_DATA_HOME", (home_ / "data").string()},
        {"XDG_CACHE_HOME", (home_ / "cache").string()},
        {"XDG_CONFIG_HOME", (home_ / "config").string()},
        {"QUORVANE_TEST_PLATFORM_URL", platform_.baseUrl()},
        {"QUORVANE_TEST_EXTRA_CA", platform_.caCertPath()},
    });
    if (!driver) return std::unexpected(driver.error());
    const double launched = epochMs();
    if (auto opened = (*driver)->openSession(QUORVANE_AUTOMATION_PROGRAM); !opened) {
      return std::unexpected(opened.error());
    }
    Start result;
    auto rendered = markTime(**driver, "quorvane:page-rendered");
    if (!rendered) return std::unexpected(rendered.error());
    result.renderedMs = *rendered - launched;
    auto drawn = markTime(**driver, "quorvane:page-drawn");
    if (!drawn) return std::unexpected(drawn.error());
    result.drawnMs = *drawn - launched;
    if (expectLabels) {
      auto labels = markTime(**driver, "quorvane:labels-loaded");
      if (!labels) return std::unexpected(labels.error());
      result.labelsMs = *labels - launched;
    }
    if (addAccount) {
      if (auto added = addStoredAccount(**driver); !added) return std::unexpected(added.error());
      if (auto stored = waitUntilStored(); !stored) return std::unexpected(stored.error());
    }
    if (auto closed = (*driver)->closeSession(); !closed) return std::unexpected(closed.error());
    return result;
  }

 private:
  // Through the page's own dialog; the value is set the way an input event would set it.
  static Result<void> addStoredAccount(WebDriver& driver) {
    auto opened = driver.execute(R"js(
      document.querySelector("button[title='添加新账户']").click();
      return true;
    )js");
    if (!opened) return std::unexpected(opened.error());
    auto typed = waitInPage(driver, R"js(
      const box = document.getElementById('cookie-input');
      if (!box) return null;
      const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(box), 'value').set;
      setter.call(box, arguments[0]);
      box.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    )js",
                            json::array({kCookie}));
    if (!typed) return std::unexpected(typed.error());
    auto confirmed = waitInPage(driver, R"js(
      const confirm = document.querySelector('[role=dialog] .modal-action .btn-primary');
      if (!confirm || confirm.disabled) return null;
      confirm.click();
      return true;
    )js");
    if (!confirmed) return std::unexpected(confirmed.error());
    auto stored = waitInPage(driver, R"js(
      return !document.querySelector('[role=dialog]') &&
             performance.getEntriesByName('quorvane:labels-loaded', 'mark').length > 0;
    )js");
    if (!stored) return std::unexpected(stored.error());
    return {};
  }

  // The web view writes its storage to disk a moment after the page does: a window closed
  // at once would forget the account. Its name (UTF-16 in the storage file) shows the write.
  Result<void> waitUntilStored() const {
    const std::string name = kWorker;
    const std::string wide = utf16le(u"计时老师");  // kWorker
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      auto found = foundUnder(home_, {name, wide});
      if (found[0] || found[1]) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return fail("the account never reached the web view's storage on disk");
  }

  fs::path home_;
  fake::FakePlatform& platform_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void printRow(const char* what, const std::vector<double>& values) {
  auto [low, high] = std::minmax_element(values.begin(), values.end());
  std::printf("  %-40s median %7.1f ms   min %7.1f   max %7.1f   (%zu starts)\n", what,
              median(values), *low, *high, values.size());
}

}  // namespace

int main(int argc, char** argv) {
  int starts = 7;
  if (argc == 3 && std::string(argv[1]) == "--starts") starts = std::max(1, std::atoi(argv[2]));

  auto started = fake::FakePlatform::start({.tls = true});
  if (!started) {
    std::fprintf(stderr, "window_timing: fake platform: %s\n", started.error().c_str());
    return 1;
  }
  fake::FakePlatform& platform = **started;
  platform.addUser(kCookie, {.userName = kWorker});

  char pattern[] = "/tmp/quorvane-timing-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path home = pattern;
  for (const char* directory : {"data", "cache", "config"})
    fs::create_directories(home / directory);
  Timing timing(home, platform);

  auto report = [&](const Result<Start>& start) {
    if (!start) std::fprintf(stderr, "window_timing: %s\n", start.error().message.c_str());
    return start.has_value();
  };

  std::printf("window_timing: the real program under Xvfb, fake platform over HTTPS on loopback\n");
  // The first start of a fresh profile: nothing stored, no caches.
  auto first = timing.start(false, true);
  if (!report(first)) return 1;
  std::printf("  %-40s %7.1f ms\n", "first start, fresh profile: rendered", first->renderedMs);
  std::printf("  %-40s %7.1f ms\n", "first start, fresh profile: drawn", first->drawnMs);

  std::vector<double> rendered, drawn, labels;
  for (int i = 0; i < starts; ++i) {
    auto again = timing.start(true, false);
    if (!report(again)) return 1;
    rendered.push_back(again->renderedMs);
    drawn.push_back(again->drawnMs);
    labels.push_back(again->labelsMs);
  }
  std::printf("Later starts, one stored account:\n");
  printRow("process start -> page rendered (DOM)", rendered);
  printRow("process start -> page drawn (frame)", drawn);
  printRow("process start -> first labels loaded", labels);

  std::error_code ignored;
  fs::remove_all(home, ignored);
  return 0;
}

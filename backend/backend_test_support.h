#pragma once

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
// after windows.h, which it builds on
#include <tlhelp32.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "backend/app.h"
#include "claim/idle_wait_test_support.h"
#include "tools/sandbox/fake_platform.h"

namespace quorvane::backend::testing {

// A login cookie that no output may ever contain.
inline constexpr std::string_view kSecretCookie = "sid=SECRET-COOKIE-4242";

// The process's thread count as the kernel reports it; -1 when unreadable.
inline std::int64_t threadsOfThisProcess() {
#ifdef _WIN32
  // Windows lists the threads of every process in one snapshot.
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  std::int64_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
#endif
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Threads:")) return std::stoll(line.substr(8));
  }
  return -1;
}

// An App; a test cannot go on without one, so an App the system refuses ends the test program
// with the reason.
inline std::unique_ptr<App> createApp(AppOptions options = {}) {
  auto app = App::create(std::move(options));
  if (!app) {
    std::fprintf(stderr, "no App: %s\n", app.error().message.c_str());
    std::abort();
  }
  return std::move(*app);
}

// What App keeps to itself and tests look at.
struct AppAccess {
  static TaskRegistry& registry(App& app) { return app.registry_; }
  static ClaimHistory* history(App& app) { return app.history_.get(); }
  static std::shared_ptr<claim::AutoClaimer> currentClaimer(App& app) {
    return app.currentClaimer();
  }
};

inline TaskRegistry& registry(App& app) {
  return AppAccess::registry(app);
}
// Null when the App keeps no history.
inline ClaimHistory* history(App& app) {
  return AppAccess::history(app);
}
// The claimer in the single-claimer slot, or null.
inline std::shared_ptr<claim::AutoClaimer> currentClaimer(App& app) {
  return AppAccess::currentClaimer(app);
}

// Collects every line the backend writes: its log and the engine's echo.
class CapturedOutput {
 public:
  void add(std::string_view line) {
    std::lock_guard guard(mutex_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> lines() const {
    std::lock_guard guard(mutex_);
    return lines_;
  }
  bool contains(std::string_view text) const {
    for (const auto& line : lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// An App against a fresh fake platform whose claimers are all stopped and
// finished before the platform goes away. A test may destroy the App itself:
// its destructor stops and ends every claimer it holds.
class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = fake::FakePlatform::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    platform_ = std::move(*started);
    platform_->addUser(std::string(kSecretCookie),
                       fake::UserProfile{.userName = "王老师", .avatar = "https://a/b.png"});
    AppOptions options;
    options.platformBaseUrl = platform_->baseUrl();
    options.echo = [this](std::string_view line) { output_.add(line); };
    options.logger = Logger([this](std::string_view line) { log_.add(line); });
    app_ = createApp(std::move(options));
    app_->startup({windowClosed_.get_token()});
  }

  void TearDown() override {
    std::vector<std::shared_ptr<claim::AutoClaimer>> claimers;
    if (app_) {
      for (const auto& [id, claimer] : registry(*app_).entries()) claimers.push_back(claimer);
      for (auto& claimer : started_) claimers.push_back(claimer);
      if (auto current = currentClaimer(*app_)) claimers.push_back(current);
    }
    windowClosed_.request_stop();
    for (auto& claimer : claimers) {
      claimer->Stop();
      EXPECT_TRUE(claim::testing::waitForTasks(*claimer, std::chrono::seconds(10)));
    }
    EXPECT_FALSE(output_.contains("SECRET-COOKIE")) << "cookie on standard output";
    EXPECT_FALSE(log_.contains("SECRET-COOKIE")) << "cookie in the log";
  }

  claim::AutoClaimConfig config(std::string label = "王老师") {
    claim::AutoClaimConfig config;
    config.Cookie = std::string(kSecretCookie);
    config.TaskLabel = std::move(label);
    config.Interval = 1000;
    return config;
  }

  // Keeps a claimer that the registry no longer holds, so teardown can wait for it.
  // Only app_'s claimers: stopping one talks to its App's loop, which must still exist.
  void remember(std::shared_ptr<claim::AutoClaimer> claimer) {
    started_.push_back(std::move(claimer));
  }

  std::unique_ptr<fake::FakePlatform> platform_;
  std::stop_source windowClosed_;
  CapturedOutput output_;
  CapturedOutput log_;
  std::unique_ptr<App> app_;
  std::vector<std::shared_ptr<claim::AutoClaimer>> started_;
};

}  // namespace quorvane::backend::testing

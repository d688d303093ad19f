#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "claim/auto_claimer.h"
#include "fake_platform/fake_platform.h"

namespace quorvane::claim::testing {

// Carries the marker that scripts/scan-secrets looks for in test output.
inline constexpr std::string_view kCookie = "session=SECRET-COOKIE-claim-test";

inline std::unique_ptr<fake::FakePlatform> startPlatform() {
  auto started = fake::FakePlatform::start();
  EXPECT_TRUE(started.has_value()) << (started ? "" : started.error());
  return started ? std::move(*started) : nullptr;
}

inline AutoClaimConfig configFor(const fake::FakePlatform& platform) {
  AutoClaimConfig config;
  config.ServerBaseURL = platform.baseUrl();
  config.Cookie = std::string(kCookie);
  auto normalised = normaliseConfig(config);
  return *normalised;
}

inline std::vector<fake::Item> numberedItems(std::int64_t first, std::int64_t count,
                                             std::string brief = "item") {
  std::vector<fake::Item> items;
  for (std::int64_t id = first; id < first + count; ++id) {
    items.push_back(fake::Item{.taskID = id, .clueID = id + 1000, .brief = brief});
  }
  return items;
}

// Polls until `done` holds; a claim runs on other threads, so tests wait for
// an observable state rather than for a fixed time.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

}  // namespace quorvane::claim::testing

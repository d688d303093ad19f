#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "claim/auto_claimer.h"
#include "claim/claim_ledger.h"
#include "claim/claim_pass.h"
#include "claim/idle_wait_test_support.h"
#include "platform/http_client.h"
#include "platform/platform_test_support.h"
#include "tests/fake_platform/platform_transports.h"
#include "tools/sandbox/fake_platform.h"

namespace quorvane::claim::testing {

// Carries the marker that scripts/scan-secrets looks for in test output.
inline constexpr std::string_view kCookie = "session=SECRET-COOKIE-claim-test";

inline std::unique_ptr<fake::FakePlatform> startPlatform(fake::FakePlatformOptions options = {}) {
  auto started = fake::FakePlatform::start(std::move(options));
  EXPECT_TRUE(started.has_value()) << (started ? "" : started.error());
  return started ? std::move(*started) : nullptr;
}

// What a client needs to reach `platform` (trusting its CA over TLS); a platform that did not
// start gets the defaults, and the test fails on it anyway.
inline platform::ClientOptions reaching(const std::unique_ptr<fake::FakePlatform>& platform,
                                        platform::ClientOptions options = {}) {
  if (platform) options.extraCaPem = platform->caCertPem();
  return options;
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

// Claim passes that a test starts itself, sharing one ledger and configuration
// the way the passes of one claimer do. The ledger is not activated: passes run
// as they would in a claimer that was never started, unless the test activates it.
class Passes {
 public:
  // Generous: a loaded or sanitized machine may be slow, never wrong.
  static constexpr std::chrono::seconds kPatience{60};

  // `config` must already be normalised; it is copied as it is now.
  Passes(const platform::HttpClient& http, const AutoClaimConfig& config,
         ClaimRecorder recorder = {})
      : context_{std::make_shared<ClaimLedger>(config.ClaimLimit,
                                               maxConcurrentFor(config.ConcurrentClaims)),
                 std::make_shared<const AutoClaimConfig>(config),
                 platform::PlatformClient(http, config.ServerBaseURL), std::move(recorder),
                 std::make_shared<ClaimHealth>(config.ThrottleBackoff)} {}

  // Starts a pass; the future is ready once the pass has left the ledger.
  std::future<void> start() const {
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> future = ended->get_future();
    startClaimPass(context_, [ended] { ended->set_value(); });
    return future;
  }
  static void waitFor(const std::future<void>& ended) {
    EXPECT_EQ(ended.wait_for(kPatience), std::future_status::ready) << "the pass did not end";
  }
  // Runs one pass to its end.
  void run() const { waitFor(start()); }

  ClaimLedger& ledger() const { return *context_.ledger; }
  ClaimStatus status() const { return context_.ledger->status(); }

 private:
  PassContext context_;
};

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

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "claim/auto_claim_config.h"
#include "platform/error.h"
#include "platform/platform_client.h"

namespace quorvane::claim {

// The ticker period for an interval in seconds: interval x 1e9 ns truncated
// toward zero, clamped to the int64 maximum (a period of about 292 years).
std::chrono::nanoseconds tickerPeriod(double intervalSeconds);

// One running claim task: a scheduling task that starts a claim pass at once
// and one per tick, passes that claim matching items, and the status they keep.
//
// Thread-safe. Ownership is shared: whoever holds the claimer, its scheduling
// task and every pass task each keep it alive, so dropping a running claimer
// never leaves a task with a dangling pointer. No lock of the claimer is held
// during a platform request or while a pass waits for its claim workers.
class AutoClaimer : public std::enable_shared_from_this<AutoClaimer> {
 public:
  // `config` must already be normalised.
  static std::shared_ptr<AutoClaimer> create(AutoClaimConfig config,
                                             platform::PlatformClient client = {});

  // Resets the status, derives the claimer's signal from `parent` and starts
  // the scheduling task. Fails when the claimer is already active.
  Result<void> Start(std::stop_token parent);
  // Fires the claimer's signal; waits for nothing. Does nothing when stopped.
  void Stop();
  ClaimStatus GetStatus() const;

  // Never changes after creation, so it is read without a lock.
  const AutoClaimConfig& config() const { return config_; }
  std::int64_t maxConcurrent() const { return maxConcurrent_; }

  // The scheduling task and one claim pass; public so tests can drive a pass
  // directly and deterministically.
  void autoClaimLoop(std::stop_token signal);
  void performAutoClaiming(std::stop_token signal);

  // Waits until the scheduling task and every pass task have ended; false when
  // `timeout` passed first. For tests, tools and benchmarks.
  bool waitForTasks(std::chrono::milliseconds timeout) const;

 private:
  struct Private {};

 public:
  AutoClaimer(Private, AutoClaimConfig config, platform::PlatformClient client);

 private:
  void setError(std::string text);
  // Starts a task of its own that keeps this claimer alive while it runs.
  void launch(std::function<void(AutoClaimer&)> work);
  void stopLocked();

  struct PassResult;
  void claimAll(const std::vector<std::string>& ids, PassResult& result) const;

  const AutoClaimConfig config_;
  const platform::PlatformClient client_;
  const std::int64_t maxConcurrent_;

  mutable std::shared_mutex mutex_;
  ClaimStatus status_;
  std::optional<std::stop_source> cancel_;
  std::int64_t actualClaims_ = 0;
  std::int64_t attemptCount_ = 0;
  std::int64_t activeTasks_ = 0;
  // Ids that passes under way have taken from the limit but not yet booked,
  // so that overlapping passes never claim past ClaimLimit together.
  std::int64_t reservedClaims_ = 0;

  // Forwards the parent's stop to the claimer's own signal.
  struct ForwardStop {
    std::stop_source target;
    void operator()() const { target.request_stop(); }
  };
  std::optional<std::stop_callback<ForwardStop>> parentLink_;

  mutable std::mutex tasksMutex_;
  mutable std::condition_variable tasksDone_;
  std::int64_t runningTasks_ = 0;
};

// The items a claim reply grants: data.success truncated toward zero when the
// reply's errno is 0 and data is an object holding a number there, else 0.
std::int64_t successCount(const platform::ClaimResponse& reply);

// Writes one line of the engine's own output (the interval echo).
using EchoSink = std::function<void(std::string_view)>;

struct EngineOptions {
  platform::PlatformClient client;
  EchoSink echo;  // empty: standard output, flushed at once
};

// The engine's start function: normalises a copy of `config` (printing the
// interval echo), creates a claimer and starts it under `parent`.
Result<std::shared_ptr<AutoClaimer>> StartAutoClaiming(std::stop_token parent,
                                                       AutoClaimConfig config,
                                                       const EngineOptions& options = {});

}  // namespace quorvane::claim

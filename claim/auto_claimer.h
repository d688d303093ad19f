#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "claim/auto_claim_config.h"
#include "claim/claim_ledger.h"
#include "claim/claim_pass.h"
#include "claim/login_check_gate.h"
#include "claim/run_hours.h"
#include "common/error.h"
#include "platform/http_client.h"
#include "platform/platform_client.h"

namespace quorvane::claim {

namespace testing {
struct ClaimerAccess;
}  // namespace testing

// The ticker period for an interval in seconds: interval x 1e9 ns truncated
// toward zero, clamped to the int64 maximum (a period of about 292 years).
std::chrono::nanoseconds tickerPeriod(double intervalSeconds);

// The tick after `tick` once `elapsed` has passed since the origin: ticks fall
// on whole multiples of the period, and ticks missed while the loop was held
// up merge into one. nullopt when no further tick fits the clock.
std::optional<std::int64_t> nextTick(std::int64_t tick, std::chrono::nanoseconds elapsed,
                                     std::chrono::nanoseconds period,
                                     std::chrono::nanoseconds headroom);

// One running claim task: a pass at once and one per tick, on the HTTP
// client's loop, each booking into the claimer's ledger.
//
// Thread-safe. Whoever holds the claimer owns it: its ticks end when it is
// dropped or stopped, while passes already under way finish and are booked.
class AutoClaimer : public std::enable_shared_from_this<AutoClaimer> {
 public:
  // `config` must already be normalised.
  // `recorder`, when set, hears of every claim reply (on the loop thread).
  // `loginCheckEvery`: how often the cookie's login is looked at while the
  // claimer runs, the first time as it starts; zero or less: never. `loginGate`,
  // when set, may hold a look-up back (another task of the account just made one).
  // `localClock` tells the time of day the run hours are held against; empty: the system's.
  static std::shared_ptr<AutoClaimer> create(AutoClaimConfig config, platform::HttpClient http,
                                             ClaimRecorder recorder = {},
                                             std::chrono::milliseconds loginCheckEvery = {},
                                             std::shared_ptr<LoginCheckGate> loginGate = {},
                                             LocalClock localClock = {});

  // Resets the status and starts ticking; a stop of `parent` ends the ticks
  // and the passes not yet begun but leaves the status active, until Stop().
  // Fails when the claimer is already active.
  Result<void> Start(std::stop_token parent = {});
  // Starts no further pass; waits for nothing. Does nothing when stopped.
  void Stop();
  ClaimStatus GetStatus() const { return context_.ledger->status(); }
  HealthSnapshot GetHealth() const { return context_.health->snapshot(); }

  // Never changes after creation, so it is read without a lock.
  const AutoClaimConfig& config() const { return *context_.config; }
  std::int64_t maxConcurrent() const { return maxConcurrent_; }

  ~AutoClaimer();

 private:
  // Reaches the ledger to wait for the passes (claim/idle_wait_test_support.h).
  friend struct testing::ClaimerAccess;
  struct Private {};

 public:
  AutoClaimer(Private, AutoClaimConfig config, platform::HttpClient http, ClaimRecorder recorder,
              std::chrono::milliseconds loginCheckEvery, std::shared_ptr<LoginCheckGate> loginGate,
              LocalClock localClock);

 private:
  using Clock = std::chrono::steady_clock;
  // Loop thread only.
  void tick(std::uint64_t generation, Clock::time_point origin, std::int64_t index);
  void launchPass();
  void passEnded();
  // Outside the generation hours: the health hears of the rest and the next tick is the first
  // after they begin (a minute at most: see the definition). True when resting.
  bool restOutsideHours(std::uint64_t generation, Clock::time_point origin, std::int64_t index);
  void scheduleTick(std::uint64_t generation, Clock::time_point origin, std::int64_t index);
  void scheduleLoginCheck(std::uint64_t generation, Clock::time_point at);
  void checkLogin();
  // Any thread: drops the pending tick on the loop.
  void cancelTick();

  const std::int64_t maxConcurrent_;
  const std::chrono::milliseconds loginCheckEvery_;
  const std::shared_ptr<LoginCheckGate> loginGate_;
  const std::chrono::nanoseconds period_;
  const std::optional<RunHours> runHours_;
  const LocalClock localClock_;
  PassContext context_;
  platform::IoLoop& loop_;

  // The generation of the current start: each Start() begins a new one, and a tick or login
  // check of an earlier generation ends where it finds itself.
  std::atomic<std::uint64_t> generation_{0};
  std::optional<platform::IoLoop::TimerId> timer_;       // loop thread only
  std::optional<platform::IoLoop::TimerId> loginTimer_;  // loop thread only
  // A tick that found every pass slot held; loop thread only.
  struct Parked {
    std::uint64_t generation;
    Clock::time_point origin;
    std::int64_t index;
  };
  std::optional<Parked> parked_;
  bool resting_ = false;  // loop thread only

  // Forwards the parent's stop to the claimer.
  struct ForwardStop {
    std::weak_ptr<AutoClaimer> claimer;
    void operator()() const;
  };
  std::mutex parentMutex_;
  std::optional<std::stop_callback<ForwardStop>> parentLink_;
};

// Writes one line of the engine's own output (the interval echo).
using EchoSink = std::function<void(std::string_view)>;

struct EngineOptions {
  explicit EngineOptions(platform::HttpClient client) : http(std::move(client)) {}
  platform::HttpClient http;
  EchoSink echo;           // empty: standard output, flushed at once
  ClaimRecorder recorder;  // empty: claims are not recorded
  // How often a running claimer looks at its login (first as it starts); the program's
  // own is every 5 minutes.
  std::chrono::milliseconds loginCheckEvery{std::chrono::minutes(5)};
  // Shared by the program's claimers: one look-up per account a minute at most. Empty: none.
  std::shared_ptr<LoginCheckGate> loginGate;
  // The time of day the run hours are held against. Empty: the system's local time.
  LocalClock localClock;
};

// The engine's start function: normalises a copy of `config` (printing the
// interval echo), creates a claimer and starts it under `parent`.
Result<std::shared_ptr<AutoClaimer>> StartAutoClaiming(std::stop_token parent,
                                                       AutoClaimConfig config,
                                                       const EngineOptions& options);

}  // namespace quorvane::claim

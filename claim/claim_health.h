// What a worker needs to know about a running claimer beyond its counts: when
// the list last answered, what the platform refused, whether the login still
// holds, and whether the platform asked it to slow down.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/http_failure.h"

namespace quorvane::claim {

struct HealthSnapshot {
  using Steady = std::chrono::steady_clock;
  // The start, or the end of the last rest: the stall clock runs from here
  // until the first list reply.
  Steady::time_point startedAt = {};
  std::optional<Steady::time_point> lastListOk = {};
  std::int64_t refused = 0;
  std::string lastRefusal = {};
  bool loginExpired = false;
  std::optional<Steady::time_point> backoffUntil = {};
  // Present while the task rests outside its run hours: the local time of day
  // they begin.
  std::optional<std::chrono::minutes> restingUntil = {};
};

// Thread-safe; every method takes the one lock briefly and never calls out.
class ClaimHealth {
 public:
  using Steady = std::chrono::steady_clock;

  explicit ClaimHealth(bool backoffEnabled) : backoffEnabled_(backoffEnabled) {}

  // A fresh start: everything cleared, the stall clock starting at `now`.
  void restart(Steady::time_point now);
  // A list reply the pass could use, to a request sent at `sentAt`; ends a back-off that
  // began before that request was sent (a reply to an older request says nothing new).
  void listAnswered(Steady::time_point sentAt, Steady::time_point now);
  void claimRefused(std::string message);
  // A list or claim request failed with `error`; a 429 or 503 starts or lengthens a back-off
  // (when back-off is on).
  void requestFailed(const platform::HttpFailure& error,
                     std::chrono::system_clock::time_point wallNow, Steady::time_point now);
  // Whether ticks are to be skipped at `now`.
  bool backingOff(Steady::time_point now) const;
  // Outside the run hours, which begin at `from` (local time of day).
  void resting(std::chrono::minutes from);
  // Inside the run hours again: a rest ends, and the stall clock starts afresh
  // at `now`, since the list was not asked while resting. Does nothing when not resting.
  void awake(Steady::time_point now);
  // The periodic look at the login: refused by the platform or not. A request that failed
  // says nothing about the login and is not reported here.
  void loginChecked(bool refused);

  HealthSnapshot snapshot() const;

 private:
  const bool backoffEnabled_;
  mutable std::mutex mutex_;
  HealthSnapshot state_;
  int refusalsInRow_ = 0;  // 429/503 answers since the last good list reply
  std::optional<Steady::time_point> backoffSince_;
};

}  // namespace quorvane::claim

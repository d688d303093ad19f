#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "claim/auto_claim_config.h"
#include "common/error.h"
#include "platform/records.h"

namespace quorvane::claim {

namespace testing {
struct LedgerAccess;
}  // namespace testing

// What the claims of one pass gave.
struct PassOutcome {
  std::optional<Error> lastError;
  std::shared_ptr<const platform::ClaimResponse> lastReply;
  std::int64_t successTotal = 0;  // never negative
};

// One claimer's counts and status, shared by its passes: how many passes are
// under way, what they have claimed and reserved against the limit, and what
// the worker is shown. Keeps overlapping passes from claiming past ClaimLimit
// together.
//
// Thread-safe; every method takes the one lock briefly and never calls out.
class ClaimLedger {
 public:
  ClaimLedger(std::int64_t claimLimit, std::int64_t passCeiling)
      : claimLimit_(claimLimit), passCeiling_(passCeiling) {}

  // Resets every count and the status and marks the claimer running; false
  // when it already runs.
  bool activate();
  // Marks the claimer stopped and asks its passes to start nothing new; does
  // nothing unless it is running.
  void stop();
  // Asks the passes to start nothing new but leaves the claimer running: a
  // stop of a claimer's parent ends its passes, and its status stays active.
  void halt();
  bool stopRequested() const;
  ClaimStatus status() const;

  // A pass enters before its list request: nullopt when a stop was asked for
  // or the pass ceiling is reached, else the claims booked so far.
  std::optional<std::int64_t> enter();
  // `unbooked` gives back a reservation whose outcome was never booked (the
  // loop dropped the pass's requests).
  void leave(std::int64_t unbooked = 0);
  // Every pass slot is held.
  bool full() const;

  void setError(std::string text);
  // Takes up to `wanted` ids from what the limit leaves once the claims booked
  // and the ids other passes hold are counted; 0 when nothing is left.
  std::int64_t reserve(std::int64_t wanted);
  // Gives back `reserved` and books the outcome: the error, or the reply and
  // the claims granted; stops the claimer at its limit.
  void book(std::int64_t reserved, const PassOutcome& outcome);

 private:
  // Waits for the passes to end (claim/idle_wait_test_support.h).
  friend struct testing::LedgerAccess;

  void stopLocked();

  const std::int64_t claimLimit_;
  const std::int64_t passCeiling_;

  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  ClaimStatus status_;
  bool stopRequested_ = false;
  std::int64_t claimed_ = 0;
  std::int64_t attempts_ = 0;
  std::int64_t passes_ = 0;
  // Ids that passes under way have taken from the limit but not yet booked.
  std::int64_t reserved_ = 0;
};

}  // namespace quorvane::claim

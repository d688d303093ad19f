// Waiting for a claimer's passes to end, for tests and benchmarks: a claimer never waits for
// its passes itself, so nothing but these asks. Free of the test framework, so that benchmark
// programs include it too.
#pragma once

#include <chrono>
#include <mutex>

#include "claim/auto_claimer.h"
#include "claim/claim_ledger.h"

namespace quorvane::claim::testing {

struct LedgerAccess {
  static bool waitUntilIdle(const ClaimLedger& ledger, std::chrono::milliseconds timeout) {
    std::unique_lock lock(ledger.mutex_);
    return ledger.idle_.wait_for(lock, timeout, [&] {
      return ledger.passes_ == 0 && (ledger.stopRequested_ || !ledger.status_.IsActive);
    });
  }
};

struct ClaimerAccess {
  static const ClaimLedger& ledger(const AutoClaimer& claimer) { return *claimer.context_.ledger; }
};

// Until no pass is under way and none will start (a stop or a halt was asked for, or the
// claimer does not run); false when `timeout` passed first.
inline bool waitUntilIdle(const ClaimLedger& ledger, std::chrono::milliseconds timeout) {
  return LedgerAccess::waitUntilIdle(ledger, timeout);
}

// Until the claimer is stopped and no pass is under way; false when `timeout` passed first.
inline bool waitForTasks(const AutoClaimer& claimer, std::chrono::milliseconds timeout) {
  return waitUntilIdle(ClaimerAccess::ledger(claimer), timeout);
}

}  // namespace quorvane::claim::testing

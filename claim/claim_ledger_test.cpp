// The ledger alone, without any network: what passes may take from the limit, what a booking
// leaves in the status, and when passes may enter.
#include "claim/claim_ledger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "claim/idle_wait_test_support.h"

namespace quorvane::claim {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

std::shared_ptr<const platform::ClaimResponse> replyGranting(std::int64_t count) {
  return std::make_shared<const platform::ClaimResponse>(
      platform::ClaimResponse{0, "", nlohmann::json{{"success", count}}});
}

// Sets the reply as well as the total, because book() counts nothing when there is no reply.
PassOutcome granted(std::int64_t count) {
  PassOutcome outcome;
  outcome.lastReply = replyGranting(count);
  outcome.successTotal = count;
  return outcome;
}

// The ledger is never activated here: reserve() and book() work on the counts alone and do not ask
// whether the claimer runs.
TEST(ClaimLedger, ReserveNeverLetsOverlappingPassesPastTheLimit) {
  struct Case {
    const char* name;
    std::int64_t limit;
    std::int64_t claimed;   // booked before
    std::int64_t reserved;  // held by other passes under way
    std::int64_t wanted;
    std::int64_t taken;
  };
  // In "booked and reserved together" the quota is 5 - 2 - 2 = 1, so a want of 3 gets 1. The cases
  // booked past the limit have a negative quota and must give 0, not a negative number of ids.
  const Case cases[] = {
      {"room for all", 10, 0, 0, 3, 3},
      {"the limit caps one pass", 10, 0, 0, 20, 10},
      {"booked claims count", 5, 3, 0, 10, 2},
      {"other passes' reservations count", 5, 0, 4, 3, 1},
      {"booked and reserved together", 5, 2, 2, 3, 1},
      {"booked and reserved fill the limit", 5, 2, 3, 1, 0},
      {"booked past the limit", 5, 7, 0, 3, 0},
      {"booked count saturated", 5, kMax, 0, 3, 0},
      {"nothing wanted", 5, 0, 0, 0, 0},
      {"a negative want", 5, 0, 0, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClaimLedger ledger(c.limit, 4);
    // Books with a reservation of 0, so only the claimed count moves.
    if (c.claimed > 0) ledger.book(0, granted(c.claimed));
    if (c.reserved > 0) {
      ASSERT_EQ(ledger.reserve(c.reserved), c.reserved);
    }
    EXPECT_EQ(ledger.reserve(c.wanted), c.taken);
    // What this pass took is held too: a further pass gets only what is still left.
    const bool full = c.claimed >= c.limit || c.claimed + c.reserved + c.taken >= c.limit;
    // After "room for all", 3 of 10 are held and one more id is given; after "the limit caps one
    // pass", all 10 are held and the answer is 0.
    EXPECT_EQ(ledger.reserve(1), full ? 0 : 1);
  }
}

// One claim and an old error are in place before the booking under test, so a case shows both what
// changes and what stays.
TEST(ClaimLedger, BookingSetsTheStatusByTheOutcome) {
  const Error failure{"HTTP error! status: 502", ErrorKind::HttpStatus};
  struct Case {
    const char* name;
    PassOutcome outcome;
    std::int64_t successfulAfter;
    std::string lastError;
    bool replyReplaced;
  };
  const auto withError = [&](PassOutcome outcome) {
    outcome.lastError = failure;
    return outcome;
  };
  const std::string failed = "认领任务出错：HTTP error! status: 502";
  // An error alone leaves the count at 1 and the earlier reply in the status. An error beside two
  // granted claims gives 1 + 2 = 3 and an empty LastError.
  const Case cases[] = {
      {"an error and no reply", withError({}), 1, failed, false},
      {"an error and a reply granting nothing", withError(granted(0)), 1, failed, false},
      {"an error and a success", withError(granted(2)), 3, "", true},
      {"no reply at all", {}, 1, "没有有效的认领响应", false},
      {"a reply granting nothing", granted(0), 1, "", true},
      {"a reply granting two", granted(2), 3, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClaimLedger ledger(100, 4);
    const PassOutcome earlier = granted(1);
    ledger.book(0, earlier);
    ledger.setError("an earlier pass's error");
    // Holds five ids for the booking to give back.
    ASSERT_EQ(ledger.reserve(5), 5);
    ledger.book(5, c.outcome);
    const ClaimStatus status = ledger.status();
    EXPECT_EQ(status.SuccessfulClaims, c.successfulAfter);
    EXPECT_EQ(status.LastError, c.lastError);
    // Compares shared pointers, so it checks for the very same reply object and not an equal one.
    EXPECT_EQ(status.LastResponse, c.replyReplaced ? c.outcome.lastReply : earlier.lastReply);
    // The booking gave the reservation back.
    EXPECT_EQ(ledger.reserve(100), 100 - c.successfulAfter);
  }
}

// Claims granted beyond the limit are still counted, since the status must show what the platform
// gave.
TEST(ClaimLedger, ReachingTheLimitStopsAndCountsPastIt) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> grants;
    std::int64_t successful;
    bool active;
  };
  // The limit is 3. In "saturated" the first booking already stops the claimer, and the second
  // adds kMax to kMax, which must stay at kMax instead of wrapping to a negative count.
  const Case cases[] = {
      {"short of the limit", {1, 1}, 2, true},
      {"exactly the limit", {1, 2}, 3, false},
      {"past it in one booking", {5}, 5, false},
      {"saturated", {kMax, kMax}, kMax, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClaimLedger ledger(3, 4);
    ASSERT_TRUE(ledger.activate());
    // Every pass enters before any books, as overlapping passes do; the platform may grant more
    // than a pass asked for.
    for (std::size_t i = 0; i < c.grants.size(); ++i) ASSERT_TRUE(ledger.enter());
    for (const std::int64_t grant : c.grants) {
      // A grant of 5 reserves only 3 but books 5, so the reservation and the granted total need
      // not agree.
      ledger.book(ledger.reserve(grant), granted(grant));
      ledger.leave();
    }
    const ClaimStatus status = ledger.status();
    EXPECT_EQ(status.SuccessfulClaims, c.successful);
    EXPECT_EQ(status.IsActive, c.active);
    EXPECT_EQ(ledger.stopRequested(), !c.active);
    // All passes have left by now, so only the stop can be what refuses entry.
    EXPECT_EQ(ledger.enter().has_value(), c.active);
  }
}

TEST(ClaimLedger, EnterRefusesAtThePassCeilingAndAfterStop) {
  ClaimLedger ledger(10, 2);
  ASSERT_TRUE(ledger.activate());
  ledger.book(0, granted(4));
  EXPECT_EQ(ledger.enter(), std::optional<std::int64_t>(4));  // the claims booked so far
  EXPECT_EQ(ledger.enter(), std::optional<std::int64_t>(4));
  EXPECT_TRUE(ledger.full());
  EXPECT_EQ(ledger.enter(), std::nullopt);  // refused, and not counted as an attempt
  EXPECT_EQ(ledger.status().ActiveTasks, 2);
  EXPECT_EQ(ledger.status().AttemptCount, 2);

  ledger.leave();
  EXPECT_FALSE(ledger.full());
  EXPECT_TRUE(ledger.enter().has_value());
  EXPECT_EQ(ledger.status().AttemptCount, 3);

  ledger.leave();
  ledger.stop();
  EXPECT_FALSE(ledger.full());
  EXPECT_EQ(ledger.enter(), std::nullopt);
  EXPECT_EQ(ledger.status().ActiveTasks, 1);  // the pass still in leaves on its own
  EXPECT_EQ(ledger.status().AttemptCount, 3);
  EXPECT_FALSE(testing::waitUntilIdle(ledger, 0ms));
  ledger.leave();
  EXPECT_TRUE(testing::waitUntilIdle(ledger, 0ms));
}

// Two passes share a limit of 5: the first holds 3, so the second asks for 5 and gets 2.
TEST(ClaimLedger, LeaveUnbookedGivesTheReservationBack) {
  ClaimLedger ledger(5, 4);
  ASSERT_TRUE(ledger.activate());
  ASSERT_TRUE(ledger.enter());
  ASSERT_TRUE(ledger.enter());
  EXPECT_EQ(ledger.reserve(3), 3);
  EXPECT_EQ(ledger.reserve(5), 2);
  ledger.leave(3);  // its requests were dropped unanswered
  // The 3 ids given back are free again, while the other pass's 2 are still held.
  EXPECT_EQ(ledger.reserve(5), 3);
  ledger.leave();  // booked passes give nothing back
  // A plain leave() frees no ids, so all 5 still count as reserved though no pass is left.
  EXPECT_EQ(ledger.reserve(5), 0);
  EXPECT_EQ(ledger.status().SuccessfulClaims, 0);
  EXPECT_EQ(ledger.status().ActiveTasks, 0);
}

TEST(ClaimLedger, HaltEndsThePassesButLeavesTheClaimerActive) {
  ClaimLedger ledger(10, 4);
  EXPECT_TRUE(testing::waitUntilIdle(ledger, 0ms));  // never started: nothing will run
  ledger.halt();
  EXPECT_FALSE(ledger.stopRequested());  // nothing to halt
  ASSERT_TRUE(ledger.activate());
  EXPECT_FALSE(testing::waitUntilIdle(ledger, 0ms));  // running: passes will come
  ASSERT_TRUE(ledger.enter());
  ledger.halt();
  EXPECT_TRUE(ledger.stopRequested());
  EXPECT_EQ(ledger.enter(), std::nullopt);
  EXPECT_TRUE(ledger.status().IsActive);
  EXPECT_FALSE(testing::waitUntilIdle(ledger, 0ms));  // a pass is still in
  ledger.leave();
  EXPECT_TRUE(testing::waitUntilIdle(ledger, 0ms));
  EXPECT_FALSE(ledger.activate());  // still active
  ledger.stop();
  EXPECT_FALSE(ledger.status().IsActive);
  EXPECT_TRUE(ledger.activate());
  EXPECT_FALSE(ledger.stopRequested());
  EXPECT_TRUE(ledger.enter().has_value());
}

}  // namespace
}  // namespace quorvane::claim

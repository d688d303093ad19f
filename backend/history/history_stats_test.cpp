#include "backend/history/history_stats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

#include "backend/history/history_test_support.h"
#include "backend/time_zone_test_support.h"

namespace quorvane::backend {
namespace {

using claim::ClaimOutcome;
using testing::at;
using testing::entry;

// Local days and hours are read in UTC here, so that the figures do not
// depend on the machine's zone.
class UtcZone : public ::testing::Test {
 protected:
  // The zone object lives from SetUp to TearDown, so it covers the test body and is gone before
  // the next test starts.
  void SetUp() override { utc_.emplace("UTC"); }
  void TearDown() override { utc_.reset(); }
  std::optional<testing::TimeZoneForTest> utc_;
};

TEST(Percentile, NearestRank) {
  struct Case {
    std::vector<double> values;
    double fraction;
    std::optional<double> expected;
  };
  const std::vector<Case> cases{
      {{}, 0.5, std::nullopt},
      {{7}, 0.5, 7},
      {{7}, 0.9, 7},
      {{3, 1, 2}, 0.5, 2},
      {{4, 1, 3, 2}, 0.5, 2},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.9, 9},
      {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 11}, 0.9, 10},
  };
  // Each case is copied because percentile sorts the vector it is given, and the cases are const.
  for (Case c : cases) EXPECT_EQ(percentile(c.values, c.fraction), c.expected);
}

TEST_F(UtcZone, DayFiguresGroupByLocalDayAndAccount) {
  const std::int64_t dayStart = 1'799'971'200;  // 2027-01-15 00:00:00 UTC
  std::vector<HistoryEntry> rows{
      entry("甲", dayStart - 1, ClaimOutcome::Claimed),  // the day before
      entry("甲", dayStart + 10, ClaimOutcome::Claimed),
      entry("甲", dayStart + 20, ClaimOutcome::Refused),
      entry("甲", dayStart + 30, ClaimOutcome::Failed),
      entry("乙", dayStart + 40, ClaimOutcome::Claimed),
  };
  // Together with the rows above, this gives the second day's 甲 group one claim of three items,
  // one refusal and one failure, which keeps the item count apart from the request count.
  rows[1].claim.successCount = 3;
  rows[1].claim.sinceListReply = std::chrono::microseconds(1000);
  rows[2].claim.sinceListReply = std::chrono::microseconds(5000);
  rows[3].claim.sinceListReply = std::chrono::microseconds(900'000);  // no reply: not counted
  rows[1].claim.publishTime = "2027-01-14 23:59:00";                  // 70 s before its claim
  rows[4].claim.publishTime = "not a time";

  const auto days = dayFigures(rows);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].day, "2027-01-14");
  EXPECT_EQ(days[0].itemsClaimed, 1);

  // Accounts of one day come in byte order of their names: 乙 (E4...) before 甲 (E7...).
  EXPECT_EQ(days[1].account, "乙");
  // The unreadable publish time gives no sample, so the figure stays unset while the claim still
  // makes its group.
  EXPECT_FALSE(days[1].medianPublishToClaimSeconds);
  const DayFigures& first = days[2];
  EXPECT_EQ(first.day, "2027-01-15");
  EXPECT_EQ(first.account, "甲");
  EXPECT_EQ(first.itemsClaimed, 3);
  EXPECT_EQ(first.claimed, 1);
  EXPECT_EQ(first.refused, 1);
  EXPECT_EQ(first.failed, 1);
  // The samples are 1.0 and 5.0 ms, with ranks 1 and 2. Had the failed claim's 900 ms been
  // counted, the median would be 5.0 and the 90th percentile 900.
  EXPECT_EQ(first.medianLatencyMs, 1.0);
  EXPECT_EQ(first.p90LatencyMs, 5.0);
  EXPECT_EQ(first.medianPublishToClaimSeconds, 70.0);
}

TEST_F(UtcZone, HourlyClaimsCoverTheLast24HoursOldestFirst) {
  const std::int64_t now = 1'799'971'200 + 3 * 3600 + 1800;  // 03:30 UTC
  std::vector<HistoryEntry> rows{
      entry("甲", now - 24 * 3600, ClaimOutcome::Claimed),         // before the first hour
      entry("甲", now - 23 * 3600 - 1800, ClaimOutcome::Claimed),  // the first hour's start
      entry("甲", now - 60, ClaimOutcome::Claimed),
      entry("甲", now, ClaimOutcome::Claimed),
      entry("甲", now, ClaimOutcome::Refused),
  };
  rows[3].claim.successCount = 2;
  const auto hours = hourlyClaims(rows, at(now));
  ASSERT_EQ(hours.size(), 24u);
  // The current hour began at 03:00, so the first of the 24 slots starts at 04:00 the day before.
  // The first row, at 03:30 that day, is left out; the second, exactly at 04:00, is counted.
  EXPECT_EQ(hours.front().start, at(now - 1800 - 23 * 3600));
  EXPECT_EQ(hours.back().start, at(now - 1800));
  EXPECT_EQ(hours.front().itemsClaimed, 1);
  // One item from the row a minute before now and two from the row at now; the refused row adds
  // nothing.
  EXPECT_EQ(hours.back().itemsClaimed, 3);
  std::int64_t total = 0;
  for (const auto& hour : hours) total += hour.itemsClaimed;
  EXPECT_EQ(total, 4);
}

// The counts are the platform's: one hostile or broken reply must not turn a day's total
// negative.
TEST_F(UtcZone, ClaimedCountsAddUpWithoutWrapping) {
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kSmallest = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::vector<std::int64_t> counts;
    std::int64_t total;
  };
  const std::vector<Case> cases{
      {{kLargest, kLargest}, kLargest}, {{kLargest, 1}, kLargest},
      {{kLargest - 1, 1}, kLargest},    {{kLargest, kLargest, -5}, kLargest - 5},
      {{kSmallest, -1}, kSmallest},     {{2, 3}, 5},
  };
  const std::int64_t now = 1'799'971'200 + 3 * 3600;  // 03:00 UTC
  for (const Case& c : cases) {
    std::vector<HistoryEntry> rows;
    for (std::int64_t count : c.counts) {
      rows.push_back(entry("甲", now, ClaimOutcome::Claimed));
      rows.back().claim.successCount = count;
    }
    const auto days = dayFigures(rows);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].itemsClaimed, c.total) << ::testing::PrintToString(c.counts);
    const auto hours = hourlyClaims(rows, at(now));
    ASSERT_FALSE(hours.empty());
    EXPECT_EQ(hours.back().itemsClaimed, c.total) << ::testing::PrintToString(c.counts);
  }
}

}  // namespace
}  // namespace quorvane::backend

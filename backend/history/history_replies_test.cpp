#include "backend/history/history_replies.h"

#include <gtest/gtest.h>

#include <limits>

#include "backend/history/history_store.h"
#include "backend/history/history_test_support.h"

namespace quorvane::backend {
namespace {

using claim::ClaimOutcome;
using nlohmann::json;
using testing::entry;

constexpr std::int64_t kSentAt = 1'800'000'000;
constexpr std::int64_t kMaxMillis = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinMillis = std::numeric_limits<std::int64_t>::min();

// The page's milliseconds go to the clock's nanoseconds: bounds past what the clock counts
// (the year 2262 either way) are held there, not wrapped round to another moment.
TEST(HistoryFilterFromJson, BoundsNearTheLimitsSelectWhatTheySay) {
  testing::TemporaryFolder folder;
  auto store = HistoryStore::open(folder.file("history.sqlite3"));
  ASSERT_TRUE(store);
  const std::vector<HistoryEntry> rows{
      entry("甲", -86'400, ClaimOutcome::Claimed, "1969"),
      entry("甲", kSentAt, ClaimOutcome::Claimed, "now"),
  };
  ASSERT_TRUE(store->append(rows));
  struct Case {
    json filter;
    std::int64_t total;
  };
  const std::vector<Case> cases{
      {{{"From", kMaxMillis}}, 0},
      {{{"From", kMaxMillis - 1}}, 0},
      {{{"To", kMaxMillis}}, 2},
      {{{"From", kMinMillis + 1}}, 2},
      {{{"To", kMinMillis + 1}}, 0},
      {{{"From", kMinMillis + 1}, {"To", kMaxMillis}}, 2},
      {{{"From", kSentAt * 1000}, {"To", kMaxMillis}}, 1},
      {{{"From", kMinMillis + 1}, {"To", 0}}, 1},
  };
  for (const Case& c : cases) {
    auto filter = historyFilterFromJson(c.filter);
    ASSERT_TRUE(filter) << c.filter.dump() << ": " << filter.error().message;
    auto page = store->page({.filter = *filter});
    ASSERT_TRUE(page) << c.filter.dump();
    EXPECT_EQ(page->total, c.total) << c.filter.dump();

    json query = c.filter;
    query["Limit"] = 10;
    auto request = historyPageRequestFromJson(query);
    ASSERT_TRUE(request) << query.dump();
    auto asked = store->page(*request);
    ASSERT_TRUE(asked) << query.dump();
    EXPECT_EQ(asked->total, c.total) << query.dump();
  }
}

}  // namespace
}  // namespace quorvane::backend

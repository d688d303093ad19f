#include "backend/health_replies.h"

#include <gtest/gtest.h>

namespace quorvane::backend {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(StallAfter, TenIntervalsButNeverUnderThirtySeconds) {
  struct Case {
    double interval;
    std::chrono::milliseconds after;
  };
  // At 3 s ten intervals only equal the floor, and 3.5 s is the first row above it. The value
  // 1e300 is cut to 86400 s, and ten times that is 864000 s.
  const Case cases[] = {
      {0.001, 30s}, {1, 30s},   {3, 30s},
      {3.5, 35s},   {60, 600s}, {1e300, 864'000s},  // a huge interval stays a number
      {-1, 30s},    {0, 30s},
  };
  for (const Case& c : cases) EXPECT_EQ(stallAfter(c.interval), c.after) << c.interval;
}

TEST(TaskHealth, StallBackOffAndCountsAsTheCardShowsThem) {
  const Steady::time_point now = Steady::now();
  struct Case {
    const char* name;
    claim::HealthSnapshot health;
    bool active;
    bool stalled;
    std::optional<std::int64_t> sinceListOkMs;
    std::int64_t backoffMs;
    bool resting = false;
    std::string nextStart = {};
  };
  const std::vector<Case> cases{
      {"fresh start", {.startedAt = now - 5s}, true, false, std::nullopt, 0},
      {"never answered past the threshold", {.startedAt = now - 31s}, true, true, std::nullopt, 0},
      {"answered lately", {.startedAt = now - 300s, .lastListOk = now - 2s}, true, false, 2000, 0},
      {"quiet since the last answer",
       {.startedAt = now - 300s, .lastListOk = now - 40s},
       true,
       true,
       40000,
       0},
      {"a stopped task never stalls",
       {.startedAt = now - 300s, .lastListOk = now - 40s},
       false,
       false,
       40000,
       0},
      {"backing off",
       {.startedAt = now - 1s, .backoffUntil = now + 1500ms},
       true,
       false,
       std::nullopt,
       1500},
      {"a back-off that has run out",
       {.startedAt = now - 1s, .backoffUntil = now - 1ms},
       true,
       false,
       std::nullopt,
       0},
      {"resting past the threshold is no stall",
       {.startedAt = now - 3600s,
        .lastListOk = now - 3000s,
        .restingUntil = std::chrono::hours(22)},
       true,
       false,
       3'000'000,
       0,
       true,
       "22:00"},
      {"a stopped task does not rest",
       {.startedAt = now - 3600s, .restingUntil = std::chrono::minutes(8 * 60 + 5)},
       false,
       false,
       std::nullopt,
       0},
  };
  for (const Case& c : cases) {
    const TaskHealthInfo info = taskHealth("t", c.health, c.active, 1, now);
    EXPECT_EQ(info.Stalled, c.stalled) << c.name;
    EXPECT_EQ(info.SinceListOkMs, c.sinceListOkMs) << c.name;
    EXPECT_EQ(info.BackoffMs, c.backoffMs) << c.name;
    EXPECT_EQ(info.StallAfterMs, 30'000) << c.name;
    EXPECT_EQ(info.Resting, c.resting) << c.name;
    EXPECT_EQ(info.NextStart, c.nextStart) << c.name;
  }
}

}  // namespace
}  // namespace quorvane::backend

#include "claim/run_hours.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "claim/auto_claimer.h"
#include "claim/claim_test_support.h"
#include "claim/idle_wait_test_support.h"
#include "platform/io_loop.h"
#include "platform/platform_test_support.h"
#include "tests/fake_platform/platform_transports.h"

namespace quorvane::claim {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::minutes;

constexpr minutes at(int hour, int minute) {
  return std::chrono::hours(hour) + minutes(minute);
}

TEST(ClockTime, ReadsTwoDigitHoursAndMinutesOfOneDay) {
  struct Case {
    const char* text;
    std::optional<minutes> read;
  };
  const Case cases[] = {
      {"00:00", at(0, 0)},     {"08:30", at(8, 30)},    {"23:59", at(23, 59)},
      {"24:00", std::nullopt}, {"12:60", std::nullopt}, {"8:30", std::nullopt},
      {"08:3", std::nullopt},  {"08.30", std::nullopt}, {"08:30:00", std::nullopt},
      {"", std::nullopt},      {"+8:30", std::nullopt}, {"ab:cd", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseClockTime(c.text), c.read) << c.text;
    if (c.read) {
      EXPECT_EQ(clockTimeText(*c.read), c.text);
    }
  }
}

TEST(RunHours, ABoundAloneOrMisspeltIsRefusedAndNoneIsAlways) {
  EXPECT_EQ(*readRunHours("", ""), std::nullopt);
  EXPECT_EQ(*readRunHours("22:00", "06:00"), (RunHours{at(22, 0), at(6, 0)}));
  for (const auto& [from, until] : {std::pair{"08:00", ""}, std::pair{"", "17:00"},
                                    std::pair{"8:00", "17:00"}, std::pair{"08:00", "25:00"}}) {
    const auto read = readRunHours(from, until);
    ASSERT_FALSE(read.has_value()) << from << "-" << until;
    EXPECT_EQ(read.error().message, "run hours need a start and an end, each as HH:MM");
  }
}

TEST(RunHours, TimeLeftUntilTheHoursInsideOutsideAndAcrossMidnight) {
  struct Case {
    const char* name;
    RunHours hours;
    milliseconds now;
    milliseconds wait;
  };
  const RunHours day{at(8, 0), at(17, 0)};
  const RunHours night{at(22, 0), at(6, 0)};
  const Case cases[] = {
      {"inside", day, at(12, 0), 0ms},
      {"the first instant is inside", day, at(8, 0), 0ms},
      {"the end is outside", day, at(17, 0), 15h},
      {"before the start", day, at(7, 59) + 59'500ms, 500ms},
      {"after the end, until the next day's start", day, at(20, 0), 12h},
      {"night: late evening is inside", night, at(23, 0), 0ms},
      {"night: past midnight is inside", night, at(1, 0), 0ms},
      {"night: its end is outside", night, at(6, 0), 16h},
      {"night: afternoon waits for the evening", night, at(12, 30), 9h + 30min},
      {"equal bounds are the whole day", RunHours{at(9, 0), at(9, 0)}, at(3, 0), 0ms},
      {"ending at midnight", RunHours{at(20, 0), at(0, 0)}, at(23, 59), 0ms},
      {"ending at midnight, next day", RunHours{at(20, 0), at(0, 0)}, at(0, 0), 20h},
  };
  for (const Case& c : cases) EXPECT_EQ(untilRunHours(c.hours, c.now), c.wait) << c.name;
}

TEST(RunHours, TheSystemClockGivesATimeOfOneDay) {
  const milliseconds now = systemTimeOfDay();
  EXPECT_GE(now, 0ms);
  EXPECT_LT(now, 24h);
}

// A local clock that starts at a chosen time of day and runs at the steady clock's pace.
class FakeLocalClock {
 public:
  explicit FakeLocalClock(milliseconds start) : start_(start) {}
  LocalClock clock() const {
    return [this] {
      const auto run =
          std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - origin_);
      return (start_ + run) % milliseconds(24h);
    };
  }

 private:
  const milliseconds start_;
  const std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
};

std::size_t listsBetween(const fake::FakePlatform& platform, fake::Clock::time_point from,
                         fake::Clock::time_point to) {
  std::size_t count = 0;
  for (const auto& request : platform.requests()) {
    if (request.path.find("/list") != std::string::npos && request.receivedAt >= from &&
        request.receivedAt < to) {
      ++count;
    }
  }
  return count;
}

// The hours do not depend on how the platform is reached; one transport is enough.
class RunHoursTicker : public ::testing::Test {
 protected:
  const std::unique_ptr<platform::IoLoop> ownedLoop_ = platform::testing::startLoop();
  platform::IoLoop& loop_ = *ownedLoop_;
  std::unique_ptr<fake::FakePlatform> platform_ =
      testing::startPlatform(fake::over(fake::kEveryTransport[2]));
  platform::HttpClient http_{loop_, testing::reaching(platform_)};
};

TEST_F(RunHoursTicker, PassesStartOnlyInsideTheHoursOnAFakeLocalClock) {
  ASSERT_TRUE(platform_);
  // Each case's clock crosses its boundary (if it has one) 600 ms after the start; lists are
  // counted well before and well after it, so a slow machine does not blur the two.
  constexpr milliseconds kBoundary = 600ms;
  struct Case {
    const char* name;
    const char* from;
    const char* until;
    milliseconds startAt;  // the local time of day at the start
    bool listsBefore;
    bool listsAfter;
    std::optional<minutes> restingAtEnd;
  };
  const Case cases[] = {
      {"a start inside the hours", "08:00", "17:00", at(12, 0), true, true, std::nullopt},
      {"a start outside them", "08:00", "17:00", at(20, 0), false, false, at(8, 0)},
      {"across midnight, inside", "22:00", "06:00", at(2, 0), true, true, std::nullopt},
      {"across midnight, outside", "22:00", "06:00", at(12, 0), false, false, at(22, 0)},
      {"a start outside, then the hours begin", "09:00", "17:00", at(9, 0) - kBoundary, false, true,
       std::nullopt},
      {"the hours end while running", "08:00", "17:00", at(17, 0) - kBoundary, true, false,
       at(8, 0)},
      {"a change of day inside hours across midnight", "22:00", "06:00", 24h - kBoundary, true,
       true, std::nullopt},
      {"a change of day ends hours that end at midnight", "20:00", "00:00", 24h - kBoundary, true,
       false, at(20, 0)},
      {"a change of day begins hours that start at midnight", "00:00", "06:00", 24h - kBoundary,
       false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    AutoClaimConfig config = testing::configFor(*platform_);
    config.Interval = 0.02;
    config.RunFrom = c.from;
    config.RunUntil = c.until;
    // Read before the local clock starts, so its boundary falls no earlier than kBoundary after.
    const auto started = fake::Clock::now();
    const FakeLocalClock local(c.startAt);
    EngineOptions options(http_);
    options.echo = [](std::string_view) {};
    options.loginCheckEvery = {};
    options.localClock = local.clock();
    auto claimer = StartAutoClaiming({}, config, options);
    ASSERT_TRUE(claimer.has_value()) << c.name;
    std::this_thread::sleep_until(started + kBoundary + 500ms);
    const auto health = (*claimer)->GetHealth();
    (*claimer)->Stop();
    ASSERT_TRUE(testing::waitForTasks(**claimer, 10s)) << c.name;
    EXPECT_EQ(listsBetween(*platform_, started, started + kBoundary - 200ms) > 0, c.listsBefore)
        << c.name;
    EXPECT_EQ(
        listsBetween(*platform_, started + kBoundary + 200ms, started + kBoundary + 500ms) > 0,
        c.listsAfter)
        << c.name;
    EXPECT_EQ(health.restingUntil, c.restingAtEnd) << c.name;
    // A rest that ended restarts the stall clock, so the rest is not counted as a stall.
    if (!c.listsBefore && c.listsAfter) {
      EXPECT_GE(health.startedAt, started + kBoundary) << c.name;
    }
  }
}

TEST_F(RunHoursTicker, AStartWithHoursThatDoNotReadIsRefused) {
  ASSERT_TRUE(platform_);
  AutoClaimConfig config = testing::configFor(*platform_);
  config.RunFrom = "08:00";
  EngineOptions options(http_);
  std::size_t echoes = 0;
  options.echo = [&](std::string_view) { ++echoes; };
  const auto started = StartAutoClaiming({}, config, options);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().message, "run hours need a start and an end, each as HH:MM");
  EXPECT_EQ(echoes, 0u);
  EXPECT_FALSE(normaliseConfig(config).has_value());
}

}  // namespace
}  // namespace quorvane::claim

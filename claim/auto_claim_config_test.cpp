#include "claim/auto_claim_config.h"

#include <gtest/gtest.h>

#include <cmath>

#include "claim/auto_claimer.h"

namespace quorvane::claim {
namespace {

// Just the two required fields, so normaliseConfig accepts it and every other field starts at its
// struct default.
AutoClaimConfig minimal() {
  AutoClaimConfig config;
  config.ServerBaseURL = "https://platform.example";
  config.Cookie = "sid=1";
  return config;
}

TEST(IntervalEcho, PicksTheFormByTheIntervalAsReceived) {
  struct Case {
    double interval;
    const char* line;
  };
  const Case cases[] = {
      {0, "CLI接收到的Interval值为: 0.000秒 (0毫秒)\n"},
      {-2, "CLI接收到的Interval值为: -2.000秒 (-2000毫秒)\n"},
      {0.5, "CLI接收到的Interval值为: 0.500秒 (500毫秒)\n"},
      {0.0009, "CLI接收到的Interval值为: 0.001秒 (1毫秒)\n"},
      {1, "CLI接收到的Interval值为: 1.0秒\n"},
      {30, "CLI接收到的Interval值为: 30.0秒\n"},
      {2.25, "CLI接收到的Interval值为: 2.2秒\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(intervalEcho(c.interval), c.line) << c.interval;
}

// With both fields empty the address is the one reported, which fixes the order of the checks.
TEST(NormaliseConfig, RequiresAddressThenCookie) {
  AutoClaimConfig both;
  EXPECT_EQ(normaliseConfig(both).error().message, "server base URL is required");
  AutoClaimConfig noCookie = minimal();
  noCookie.Cookie.clear();
  EXPECT_EQ(normaliseConfig(noCookie).error().message, "cookie is required");
}

// Each case changes a minimal configuration with set and looks at one result with check. The
// lambdas capture nothing, which is what lets them convert to plain function pointers. The pairs
// 0.0009 and 0.001, and limits 0 and 1, mark the exact edges between replaced and kept.
TEST(NormaliseConfig, AppliesDefaults) {
  struct Case {
    const char* name;
    void (*set)(AutoClaimConfig&);
    void (*check)(const AutoClaimConfig&);
  };
  const Case cases[] = {
      {"empty task type", [](AutoClaimConfig&) {},
       [](const AutoClaimConfig& c) { EXPECT_EQ(c.TaskType, "audittask"); }},
      {"other task type kept", [](AutoClaimConfig& c) { c.TaskType = "ProduceTask"; },
       [](const AutoClaimConfig& c) { EXPECT_EQ(c.TaskType, "ProduceTask"); }},
      {"interval 0", [](AutoClaimConfig& c) { c.Interval = 0; },
       [](const AutoClaimConfig& c) { EXPECT_EQ(c.Interval, 1); }},
      {"interval -2", [](AutoClaimConfig& c) { c.Interval = -2; },
       [](const AutoClaimConfig& c) { EXPECT_EQ(c.Interval, 1); }},
      {"interval 0.0009", [](AutoClaimConfig& c) { c.Interval = 0.0009; },
       [](const AutoClaimConfig& c) { EXPECT_EQ(c.Interval, 1); }},
      {"interval 0.001", [](AutoClaimConfig& c) { c.Interval = 0.001; },
       [](const AutoClaimConfig& c) { EXPECT_EQ(c.Interval, 0.001); }},
      {"interval 0.5", [](AutoClaimConfig& c) { c.Interval = 0.5; },
       [](const AutoClaimConfig& c) { EXPECT_EQ(c.Interval, 0.5); }},
      {"interval NaN", [](AutoClaimConfig& c) { c.Interval = std::nan(""); },
       [](const AutoClaimConfig& c) { EXPECT_EQ(c.Interval, 1); }},
      {"limit 0", [](AutoClaimConfig& c) { c.ClaimLimit = 0; },
       [](const AutoClaimConfig& c) { EXPECT_EQ(c.ClaimLimit, 10); }},
      {"limit -3", [](AutoClaimConfig& c) { c.ClaimLimit = -3; },
       [](const AutoClaimConfig& c) { EXPECT_EQ(c.ClaimLimit, 10); }},
      {"limit 1", [](AutoClaimConfig& c) { c.ClaimLimit = 1; },
       [](const AutoClaimConfig& c) { EXPECT_EQ(c.ClaimLimit, 1); }},
      {"pages -1", [](AutoClaimConfig& c) { c.MaxPages = -1; },
       [](const AutoClaimConfig& c) { EXPECT_EQ(c.MaxPages, 0); }},
      {"pages 1", [](AutoClaimConfig& c) { c.MaxPages = 1; },
       [](const AutoClaimConfig& c) { EXPECT_EQ(c.MaxPages, 1); }},
      {"concurrency 0", [](AutoClaimConfig& c) { c.ConcurrentClaims = 0; },
       [](const AutoClaimConfig& c) { EXPECT_EQ(c.ConcurrentClaims, 10); }},
      {"ids of 0 kept",
       [](AutoClaimConfig& c) {
         // Ids have no default: 0 and even -1 must come through, unlike the limits, where such
         // values are replaced.
         c.StepID = 0;
         c.SubjectID = -1;
       },
       [](const AutoClaimConfig& c) {
         EXPECT_EQ(c.StepID, 0);
         EXPECT_EQ(c.SubjectID, -1);
       }},
      {"texts not trimmed",
       [](AutoClaimConfig& c) {
         // The surrounding spaces have to survive, since normalising does not touch these texts.
         c.StartTime = " x ";
         c.TaskLabel = " a ";
       },
       [](const AutoClaimConfig& c) {
         EXPECT_EQ(c.StartTime, " x ");
         EXPECT_EQ(c.TaskLabel, " a ");
       }},
  };
  for (const auto& c : cases) {
    // Adds the case name to a failure message, which would otherwise show only the values.
    SCOPED_TRACE(c.name);
    AutoClaimConfig config = minimal();
    c.set(config);
    auto normalised = normaliseConfig(config);
    // An ASSERT, as the next line dereferences the result; a failure here ends the test and skips
    // the remaining cases.
    ASSERT_TRUE(normalised.has_value());
    c.check(*normalised);
  }
}

// 2 is the last count held up by the floor of 4. INT64_MAX / 2 + 1 is the smallest count whose
// double would overflow, so it must already give the maximum.
TEST(MaxConcurrent, TwiceConcurrencyButAtLeastFour) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {1, 4}, {2, 4}, {3, 6}, {10, 20}, {INT64_MAX, INT64_MAX}, {INT64_MAX / 2 + 1, INT64_MAX}};
  for (auto [claims, ceiling] : cases) EXPECT_EQ(maxConcurrentFor(claims), ceiling) << claims;
}

TEST(TickerPeriod, TruncatesTowardZeroAndClamps) {
  EXPECT_EQ(tickerPeriod(1).count(), 1'000'000'000);
  EXPECT_EQ(tickerPeriod(0.001).count(), 1'000'000);
  // The double nearest 1.001 lies slightly below it, so cutting off the fraction loses a
  // nanosecond; rounding would give 1'001'000'000.
  EXPECT_EQ(tickerPeriod(1.001).count(), 1'000'999'999);
  EXPECT_EQ(tickerPeriod(0.5).count(), 500'000'000);
  // 1e12 seconds are 1e21 nanoseconds, far beyond the int64 maximum of about 9.2e18, so the period
  // is clamped.
  EXPECT_EQ(tickerPeriod(1e12).count(), INT64_MAX);
}

TEST(ConfigJson, ReadsFieldNamesStrictlyAndIgnoresUnknownMembers) {
  // The lower-case "tasktype" exercises the match that ignores case, the null list must read as
  // empty, and "Extra" must not cause an error. ServerBaseURL is absent, which reading accepts;
  // only normalising requires it.
  auto config = configFromJson(nlohmann::json::parse(R"({
      "Cookie": "c=1", "tasktype": "producetask", "ClaimLimit": 3, "Interval": 2,
      "MaxPages": 4, "ConcurrentClaims": 5, "StepID": 6, "SubjectID": 7, "ClueTypeID": 8,
      "IncludeKeywords": ["a", "B"], "ExcludeKeywords": null, "StartTime": "2024-05-01 08:00:00",
      "EndTime": "", "TaskLabel": "王", "Extra": {"x": [1]}})"));
  ASSERT_TRUE(config.has_value()) << config.error().message;
  EXPECT_EQ(config->TaskType, "producetask");
  EXPECT_EQ(config->Interval, 2.0);
  EXPECT_EQ(config->ClueTypeID, 8);
  EXPECT_EQ(config->IncludeKeywords, (std::vector<std::string>{"a", "B"}));
  EXPECT_TRUE(config->ExcludeKeywords.empty());
  EXPECT_EQ(config->TaskLabel, "王");

  // Numbers and lists are not converted from other kinds: a fraction for an integer, a quoted
  // number, a bare string for a list and a number inside a list all fail, as does a top-level
  // value that is not an object.
  for (const char* bad :
       {R"({"ClaimLimit": 1.5})", R"({"ClaimLimit": "3"})", R"({"Interval": "1"})",
        R"({"IncludeKeywords": "a"})", R"({"IncludeKeywords": [1]})", R"([])", R"("x")"}) {
    EXPECT_FALSE(configFromJson(nlohmann::json::parse(bad)).has_value()) << bad;
  }
}

TEST(ConfigJson, ReadsRunHoursButWritesThemNotIntoTheListing) {
  auto config = configFromJson(
      nlohmann::json::parse(R"({"Cookie": "c=1", "RunFrom": "22:00", "rununtil": "06:30"})"));
  ASSERT_TRUE(config.has_value()) << config.error().message;
  EXPECT_EQ(config->RunFrom, "22:00");
  EXPECT_EQ(config->RunUntil, "06:30");
  EXPECT_FALSE(toJson(*config).contains("RunFrom"));
  EXPECT_FALSE(toJson(*config).contains("RunUntil"));
  EXPECT_FALSE(configFromJson(nlohmann::json::parse(R"({"RunFrom": 1320})")).has_value());
}

TEST(ConfigJson, WritesEveryFieldUnderItsName) {
  AutoClaimConfig config = minimal();
  config.Interval = 0.5;
  config.IncludeKeywords = {"x"};
  auto written = toJson(config);
  // The struct has 16 fields; ThrottleBackoff is the one left out, so writing it would break this
  // count.
  EXPECT_EQ(written.size(), 15u);
  EXPECT_EQ(written["Interval"], 0.5);
  // An empty list is written as [] and not as null.
  EXPECT_TRUE(written["ExcludeKeywords"].is_array());
  auto back = configFromJson(written);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->IncludeKeywords, config.IncludeKeywords);
}

// The key count of 6 holds even without a response, because LastResponse is then null and not
// dropped.
TEST(StatusJson, WritesLastResponseOrNull) {
  ClaimStatus status;
  status.SuccessfulClaims = 3;
  auto written = toJson(status);
  EXPECT_TRUE(written["LastResponse"].is_null());
  EXPECT_EQ(written["SuccessfulClaims"], 3);
  EXPECT_EQ(written.size(), 6u);
  status.LastResponse = std::make_shared<const platform::ClaimResponse>(
      platform::ClaimResponse{0, "", nlohmann::json{{"success", 1.0}}});
  EXPECT_EQ(toJson(status)["LastResponse"]["data"]["success"], 1.0);
}

TEST(SuccessCount, CountsOnlyNumbersUnderSuccessOfAcceptedReplies) {
  struct Case {
    std::int64_t errnoValue;
    nlohmann::json data;
    std::int64_t count;
  };
  const Case cases[] = {
      {0, {{"success", 1.0}}, 1},
      {0, {{"success", 2.9}}, 2},
      {0, {{"success", -1.5}}, -1},
      {0, {{"success", true}}, 0},
      {0, {{"success", "1"}}, 0},
      {0, {{"other", 1.0}}, 0},
      {0, nullptr, 0},
      {0, nlohmann::json::array(), 0},
      {1, {{"success", 5.0}}, 0},
      {0, {{"success", 1e300}}, INT64_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(successCount(platform::ClaimResponse{c.errnoValue, "", c.data}), c.count)
        << c.data.dump();
  }
}

}  // namespace
}  // namespace quorvane::claim

/*
 * Checks the text forms the backend produces: RFC 3339 times, log lines, the rendered
 * configuration and the reply JSON. Cases that depend on local time run inside a chosen time zone,
 * so the expected strings do not vary with the machine.
 */
#include "backend/replies.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "backend/config_rendering.h"
#include "backend/logger.h"
#include "backend/time_zone_test_support.h"

namespace quorvane::backend {
namespace {

using namespace std::chrono;

// Runs `body` with the process's time zone set to `zone`.
template <class Body>
void inZone(const char* zone, Body body) {
  // A named object, so the zone stays set while body runs; an unnamed temporary would be destroyed
  // before the call.
  testing::TimeZoneForTest inZone(zone);
  body();
}

TEST(Rfc3339Local, FractionAndZoneForms) {
  const auto base = sys_days{year{2024} / 5 / 1} + hours{8} + minutes{30};
  struct Case {
    const char* zone;
    nanoseconds fraction;
    const char* text;
  };
  // The fractions cover none, trailing zeros, all nine digits and leading zeros. St. John's tests
  // a negative offset with a half hour: 08:30 UTC less 2:30 is 06:00.
  const Case cases[] = {
      {"UTC", nanoseconds{0}, "2024-05-01T08:30:00Z"},
      {"UTC", nanoseconds{500'000'000}, "2024-05-01T08:30:00.5Z"},
      {"UTC", nanoseconds{123'456'789}, "2024-05-01T08:30:00.123456789Z"},
      {"UTC", nanoseconds{1'000}, "2024-05-01T08:30:00.000001Z"},
      {"Asia/Shanghai", nanoseconds{0}, "2024-05-01T16:30:00+08:00"},
      {"America/St_Johns", nanoseconds{0}, "2024-05-01T06:00:00-02:30"},
  };
  for (const auto& c : cases) {
    inZone(c.zone, [&] {
      // Adding nanoseconds can give a finer time point than the system clock's own, which would
      // not convert implicitly, hence the cast.
      EXPECT_EQ(rfc3339Local(time_point_cast<system_clock::duration>(base + c.fraction)), c.text)
          << c.zone;
    });
  }
}

TEST(Logger, PrefixesLocalTimeAndKeepsOneLinePerMessage) {
  std::vector<std::string> lines;
  // Copies each line, since the view points into a string that is gone once log returns.
  Logger logger([&](std::string_view line) { lines.emplace_back(line); });
  logger.log("first");
  logger.log("two\nlines\r");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} first\n)")));
  EXPECT_TRUE(lines[1].ends_with(" two\\nlines\\r\n"));
  inZone("Asia/Shanghai", [] {
    // 00:30 UTC is 08:30 in Shanghai, so a prefix in UTC would fail here.
    EXPECT_EQ(Logger::prefix(sys_days{year{2024} / 5 / 1} + hours{0} + minutes{30}),
              "2024/05/01 08:30:00 ");
  });
}

TEST(ConfigRendering, FieldsInOrderWithoutTheCookie) {
  claim::AutoClaimConfig config;
  config.ServerBaseURL = "https://p.example";
  // Set so that the exact comparison below fails if the cookie ever appears in the rendering.
  config.Cookie = "sid=SECRET";
  config.TaskType = "audittask";
  config.ClaimLimit = 10;
  config.Interval = 0.5;
  config.ConcurrentClaims = 10;
  config.IncludeKeywords = {"化学", "b"};
  config.StartTime = "2024-05-01 08:00:00";
  config.TaskLabel = "王";
  // Fields left unset still appear, as 0, [] or nothing after the colon.
  EXPECT_EQ(
      renderConfigForLog(config),
      "{ServerBaseURL:https://p.example TaskType:audittask ClaimLimit:10 Interval:0.5 MaxPages:0 "
      "ConcurrentClaims:10 StepID:0 SubjectID:0 ClueTypeID:0 IncludeKeywords:[化学 b] "
      "ExcludeKeywords:[] "
      "StartTime:2024-05-01 08:00:00 EndTime: TaskLabel:王}");
  // A whole number of seconds is expected without a decimal part.
  config.Interval = 1;
  EXPECT_NE(renderConfigForLog(config).find(" Interval:1 "), std::string::npos);
}

TEST(ReplyJson, TaskIdLeftOutWhenEmptyAndStatusAlwaysHasFiveKeys) {
  EXPECT_FALSE(toJson(MultiTaskResponse{true, "m", ""}).contains("taskId"));
  EXPECT_EQ(toJson(MultiTaskResponse{true, "m", "t"})["taskId"], "t");
  EXPECT_FALSE(toJson(AutoClaimResponse{false, "m", ""}).contains("taskId"));
  // Even a default reply keeps all its keys, unlike the task id, which vanishes when empty.
  EXPECT_EQ(toJson(AutoClaimStatusResponse{}).size(), 5u);
  EXPECT_TRUE(toJson(MultiTaskListResponse{true, "m", {}})["tasks"].is_array());
}

}  // namespace
}  // namespace quorvane::backend

// The reply records' descriptions: what they write reads back to the same record, a reply's
// outcome pair is keyed as its description says, and times read back from their texts.
#include <gtest/gtest.h>

#include <memory>

#include "backend/health_replies.h"
#include "backend/history/history_replies.h"
#include "backend/replies.h"
#include "backend/time_zone_test_support.h"

namespace quorvane::backend {
namespace {

using namespace std::chrono;
using nlohmann::json;

const auto kMoment =
    sys_days{year{2026} / 12 / 16} + hours{1} + minutes{15} + seconds{42} + microseconds{250};

claim::AutoClaimConfig filledConfig() {
  claim::AutoClaimConfig config;
  config.ServerBaseURL = "https://platform.test";
  config.Cookie = "sid=1";
  config.TaskType = "producetask";
  config.ClaimLimit = 3;
  config.Interval = 0.25;
  config.IncludeKeywords = {"一次函数"};
  config.TaskLabel = "甲";
  return config;
}

HistoryEntry filledEntry() {
  HistoryEntry entry;
  entry.id = 7;
  entry.account = "甲";
  entry.taskId = "task_1";
  entry.claim.sentAt = kMoment;
  entry.claim.taskType = "audittask";
  entry.claim.itemId = "8101";
  entry.claim.itemName = "一次函数";
  entry.claim.outcome = claim::ClaimOutcome::Refused;
  entry.claim.successCount = 2;
  entry.claim.message = "已被领取";
  entry.claim.sinceListReply = microseconds{12'345};
  return entry;
}

// Every reply record, filled so that each field differs from its default.
template <class Record>
Record filled();
template <>
MultiTaskResponse filled() {
  return {true, "ok", "task_1"};
}
template <>
AutoClaimResponse filled() {
  return {true, "ok", "task_2"};
}
template <>
AutoClaimStatusResponse filled() {
  return {true, "ok", true, 9, "login expired"};
}
template <>
MultiTaskListResponse filled() {
  claim::ClaimStatus status;
  status.SuccessfulClaims = 4;
  status.LastError = "x";
  status.IsActive = true;
  status.ActiveTasks = 1;
  return {true, "ok", {TaskInfo{"task_1", "甲", filledConfig(), status, kMoment}}};
}
template <>
TaskHealthListResponse filled() {
  TaskHealthInfo health;
  health.ID = "task_1";
  health.SinceListOkMs = 12;
  health.StallAfterMs = 30'000;
  health.Resting = true;
  health.NextStart = "08:00";
  TaskHealthInfo never;
  never.ID = "task_2";
  return {true, "ok", {health, never}};
}
template <>
ClaimHistoryResponse filled() {
  return {true, "ok", {filledEntry()}, 41, "disk full"};
}
template <>
ClaimStatsResponse filled() {
  DayFigures day;
  day.day = "2026-12-16";
  day.account = "甲";
  day.itemsClaimed = 3;
  day.claimed = 2;
  day.medianLatencyMs = 12.5;
  return {true, "ok", {day}, {HourCount{kMoment, 5}}, "disk full"};
}
template <>
ClaimHistoryExportResponse filled() {
  return {true, "ok", "history.csv", "\"a\",1\n"};
}
template <>
ClaimHistoryFileResponse filled() {
  return {true, "ok", "/h.sqlite3", "/h.damaged", "/h.newer"};
}

template <class Record>
class WireRecord : public ::testing::Test {
 protected:
  testing::TimeZoneForTest zone_{"Asia/Shanghai"};
};

using Replies =
    ::testing::Types<MultiTaskResponse, AutoClaimResponse, AutoClaimStatusResponse,
                     MultiTaskListResponse, TaskHealthListResponse, ClaimHistoryResponse,
                     ClaimStatsResponse, ClaimHistoryExportResponse, ClaimHistoryFileResponse>;
TYPED_TEST_SUITE(WireRecord, Replies);

TYPED_TEST(WireRecord, WhatItWritesReadsBackToTheSameJson) {
  const json written = wire::write(filled<TypeParam>());
  auto read = wire::read<TypeParam>(written);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(wire::write(*read), written);
}

TYPED_TEST(WireRecord, AReplyOfAnotherKindDoesNotRead) {
  EXPECT_FALSE(wire::read<TypeParam>(json::array()).has_value());
  json written = wire::write(filled<TypeParam>());
  const std::string success = written.contains("success") ? "success" : "Success";
  written[success] = "yes";
  auto read = wire::read<TypeParam>(written);
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().message.find(success), std::string::npos) << read.error().message;
}

TYPED_TEST(WireRecord, KeysItsOutcomePairAsItsDescriptionSays) {
  const json written = wire::write(filled<TypeParam>());
  const bool lower = wire::Described<TypeParam>::statusKeys == wire::StatusKeys::Lower;
  EXPECT_EQ(written.contains("success"), lower) << written.dump();
  EXPECT_EQ(written.contains("message"), lower);
  EXPECT_EQ(written.contains("Success"), !lower);
  EXPECT_EQ(written.contains("Message"), !lower);
  // The other top-level keys follow the same casing.
  for (const auto& [key, value] : written.items()) {
    EXPECT_EQ(std::islower(static_cast<unsigned char>(key.front())) != 0, lower) << key;
  }
}

TEST(WireRecords, TheOutcomePairIsKeyedPerReplyKindAsThePageKnowsIt) {
  const std::pair<json, const char*> cases[] = {
      {toJson(MultiTaskResponse{}), "success"},
      {toJson(AutoClaimResponse{}), "success"},
      {toJson(AutoClaimStatusResponse{}), "success"},
      {toJson(MultiTaskListResponse{}), "success"},
      {toJson(TaskHealthListResponse{}), "Success"},
      {toJson(ClaimHistoryResponse{}), "Success"},
      {toJson(ClaimStatsResponse{}), "Success"},
      {toJson(ClaimHistoryExportResponse{}), "Success"},
      {toJson(ClaimHistoryFileResponse{}), "Success"},
  };
  for (const auto& [reply, key] : cases) EXPECT_TRUE(reply.contains(key)) << reply.dump();
}

TEST(WireRecords, AHistoryRowReadsBackItsTimeLatencyAndOutcome) {
  testing::TimeZoneForTest zone("America/St_Johns");
  const json row = wire::write(filledEntry());
  EXPECT_EQ(row["LatencyMs"], 12.345);
  auto read = wire::read<HistoryEntry>(row);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->claim.sentAt, kMoment);
  EXPECT_EQ(read->claim.sinceListReply, microseconds{12'345});
  EXPECT_EQ(read->claim.outcome, claim::ClaimOutcome::Refused);
  auto unknownOutcome = wire::read<HistoryEntry>(json{{"Outcome", "won"}});
  ASSERT_FALSE(unknownOutcome.has_value());
  EXPECT_NE(unknownOutcome.error().message.find("Outcome"), std::string::npos);
}

TEST(WireRecords, ATaskReadsBackWithoutTheFieldsTheListingLeavesOut) {
  auto config = filledConfig();
  config.ThrottleBackoff = false;
  config.RunFrom = "08:00";
  const json written = toJson(TaskInfo{"task_1", "甲", config, {}, kMoment});
  EXPECT_FALSE(written["config"].contains("ThrottleBackoff"));
  EXPECT_FALSE(written["config"].contains("RunFrom"));
  auto read = wire::read<TaskInfo>(written);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->Config.Cookie, "sid=1");
  EXPECT_TRUE(read->Config.ThrottleBackoff);  // the default, as the listing never carried it
  EXPECT_EQ(read->Config.RunFrom, "");
}

TEST(ReadRfc3339, ReadsTheFormsItsWriterGivesAndRefusesTheRest) {
  const auto base = sys_days{year{2024} / 5 / 1} + hours{8} + minutes{30};
  struct Case {
    const char* text;
    std::optional<system_clock::time_point> when;
  };
  const Case cases[] = {
      {"2024-05-01T08:30:00Z", base},
      {"2024-05-01T08:30:00.5Z", base + milliseconds{500}},
      {"2024-05-01T08:30:00.123456789z", base + nanoseconds{123'456'789}},
      {"2024-05-01T16:30:00+08:00", base},
      {"2024-05-01T06:00:00-02:30", base},
      {"2024-05-01 08:30:00Z", std::nullopt},
      {"2024-05-01T08:30:00", std::nullopt},
      {"2024-05-01T08:30:00.Z", std::nullopt},
      {"2024-02-30T08:30:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T08:30:00+0800", std::nullopt},
      {"2024-05-01T08:30:00Zjunk", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto when = readRfc3339(c.text);
    EXPECT_EQ(when.has_value(), c.when.has_value()) << c.text;
    if (when && c.when) {
      EXPECT_EQ(time_point_cast<nanoseconds>(*when), time_point_cast<nanoseconds>(*c.when))
          << c.text;
    }
  }
}

}  // namespace
}  // namespace quorvane::backend

#include "backend/history/history_csv.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "backend/history/history_test_support.h"
#include "backend/time_zone_test_support.h"

namespace quorvane::backend {
namespace {

TEST(CsvField, QuotesEveryFieldAndGuardsEveryPlaceACellCanStart) {
  struct Case {
    std::string_view text;
    std::string_view field;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"小学语文", "\"小学语文\""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
      {"=1+1", "\"'=1+1\""},
      {"+1", "\"'+1\""},
      {"-1", "\"'-1\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\tTAB", "\"'\tTAB\""},
      {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
      {"a=1", "\"a=1\""},
      {"2026-12-16", "\"2026-12-16\""},
      // A program that splits on a semicolon or a tab starts a cell after one.
      {"x;=1+1", "\"x;'=1+1\""},
      {"y\t=1+2", "\"y\t'=1+2\""},
      {"a;b", "\"a;b\""},
      {"a;b;@c;-1", "\"a;b;'@c;'-1\""},
      {"x,=1+1", "\"x,'=1+1\""},
      {"first\n=1+1", "\"first\n'=1+1\""},
      {"first\r\n+1", "\"first\r\n'+1\""},
      {"x; =1", "\"x; =1\""},
      {"x;", "\"x;\""},
  };
  for (const Case& c : cases) EXPECT_EQ(csvField(c.text), c.field) << c.text;
}

TEST(HistoryCsv, OneHeaderAndOneLinePerRowWithQuotedMultiLineFields) {
  HistoryEntry row =
      testing::entry("=cmd|' /C calc'!A0", 1'800'000'000, claim::ClaimOutcome::Refused, "7");
  row.claim.itemName = "第一行\n第二行, 带逗号";
  const std::string csv = historyCsv(std::span(&row, 1));
  ASSERT_TRUE(csv.starts_with("\xEF\xBB\xBF时间 (UTC")) << csv;
  EXPECT_NE(csv.find(",\"'=cmd|' /C calc'!A0\","), std::string::npos) << csv;
  EXPECT_NE(csv.find(",\"第一行\n第二行, 带逗号\","), std::string::npos) << csv;
  EXPECT_NE(csv.find(",\"被拒绝\",0,\"already taken\",1.500\r\n"), std::string::npos) << csv;
  // Two records: the header and the row; the line break inside quotes is not one.
  std::size_t lines = 0;
  for (std::size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2u);
}

// The line of one row, without its line end.
std::string rowLine(const std::string& csv) {
  const std::size_t start = csv.find("\r\n") + 2;
  return csv.substr(start, csv.find("\r\n", start) - start);
}

std::string headerLine(const std::string& csv) {
  return csv.substr(3, csv.find("\r\n") - 3);
}

TEST(HistoryCsv, SaysWhatThePageSaysWithBothTimesLocalInOneFormAndTheZoneInTheHeader) {
  struct Case {
    const char* zone;
    const char* header;
    const char* line;
  };
  // 2024-05-01 08:30:00 UTC, claimed; the platform's publish time is its local wall-clock text.
  const Case cases[] = {
      {"Asia/Shanghai",
       "时间 (UTC+08:00),账户,任务ID,任务类型,条目ID,名称,学段,学科,发布时间 (UTC+08:00),结果,"
       "认领数,信息,用时 (毫秒)",
       "\"2024-05-01 16:30:00\",\"张老师\",\"张老师_1\",\"审核\",\"1\",\"\",\"\",\"\","
       "\"2024-05-01 16:29:00\",\"已认领\",1,\"\",1.500"},
      {"UTC",
       "时间 (UTC+00:00),账户,任务ID,任务类型,条目ID,名称,学段,学科,发布时间 (UTC+00:00),结果,"
       "认领数,信息,用时 (毫秒)",
       "\"2024-05-01 08:30:00\",\"张老师\",\"张老师_1\",\"审核\",\"1\",\"\",\"\",\"\","
       "\"2024-05-01 16:29:00\",\"已认领\",1,\"\",1.500"},
      {"America/St_Johns", "时间 (UTC-02:30),", "\"2024-05-01 06:00:00\","},
  };
  for (const Case& c : cases) {
    testing::TimeZoneForTest zone(c.zone);
    HistoryEntry row = testing::entry("张老师", 1'714'552'200, claim::ClaimOutcome::Claimed);
    row.claim.publishTime = "2024-05-01 16:29:00";
    const std::string csv = historyCsv(std::span(&row, 1));
    EXPECT_TRUE(headerLine(csv).starts_with(c.header)) << c.zone << ": " << headerLine(csv);
    EXPECT_TRUE(rowLine(csv).starts_with(c.line)) << c.zone << ": " << rowLine(csv);
  }
}

TEST(HistoryCsv, NamesEachTaskTypeAndOutcomeAsThePageDoes) {
  struct Case {
    std::string_view taskType;
    claim::ClaimOutcome outcome;
    std::string_view typeField;
    std::string_view outcomeField;
  };
  const Case cases[] = {
      {"audittask", claim::ClaimOutcome::Claimed, "\"审核\"", "\"已认领\""},
      {"producetask", claim::ClaimOutcome::Refused, "\"生产\"", "\"被拒绝\""},
      {"producetask", claim::ClaimOutcome::Failed, "\"生产\"", "\"失败\""},
      // A type the page has no word for is kept as the platform wrote it.
      {"reviewtask", claim::ClaimOutcome::Failed, "\"reviewtask\"", "\"失败\""},
  };
  for (const Case& c : cases) {
    HistoryEntry row = testing::entry("甲", 1'714'552'200, c.outcome);
    row.claim.taskType = std::string(c.taskType);
    const std::string line = rowLine(historyCsv(std::span(&row, 1)));
    EXPECT_NE(line.find(fmt::format(",\"甲_1\",{},", c.typeField)), std::string::npos) << line;
    EXPECT_NE(line.find(fmt::format(",{},", c.outcomeField)), std::string::npos) << line;
    // The platform's name of a type the page names is not in the file at all.
    if (c.taskType != "reviewtask") {
      EXPECT_EQ(line.find(c.taskType), std::string::npos) << line;
    }
  }
}

TEST(HistoryCsv, RowsOnBothSidesOfASummerTimeChangeNameBothOffsets) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows' runtime reads TZ as one fixed offset";
#else
  testing::TimeZoneForTest zone("Europe/Berlin");
  // 2024-01-15 12:00 and 2024-05-01 12:00 UTC: winter (+01:00) and summer (+02:00) time.
  const HistoryEntry rows[] = {
      testing::entry("甲", 1'714'564'800, claim::ClaimOutcome::Claimed),
      testing::entry("甲", 1'705'320'000, claim::ClaimOutcome::Claimed),
  };
  const std::string csv = historyCsv(rows);
  EXPECT_TRUE(headerLine(csv).starts_with("时间 (UTC+01:00/UTC+02:00),")) << headerLine(csv);
  EXPECT_TRUE(rowLine(csv).starts_with("\"2024-05-01 14:00:00\",")) << rowLine(csv);
#endif
}

}  // namespace
}  // namespace quorvane::backend

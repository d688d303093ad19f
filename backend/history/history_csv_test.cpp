#include "backend/history/history_csv.h"

#include <gtest/gtest.h>

#include "backend/history/history_test_support.h"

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
  ASSERT_TRUE(csv.starts_with("\xEF\xBB\xBF时间,账户,"));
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

}  // namespace
}  // namespace quorvane::backend

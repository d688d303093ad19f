#include "backend/history/history_csv.h"

#include <fmt/format.h>

#include "backend/replies.h"

namespace quorvane::backend {

std::string_view outcomeText(claim::ClaimOutcome outcome) {
  switch (outcome) {
    case claim::ClaimOutcome::Claimed:
      return "认领成功";
    case claim::ClaimOutcome::Refused:
      return "被拒绝";
    case claim::ClaimOutcome::Failed:
      return "失败";
  }
  return "失败";
}

namespace {

// What a spreadsheet takes for the start of a formula.
bool startsFormula(char c) {
  return std::string_view("=+-@\t\r").find(c) != std::string_view::npos;
}

// Where a spreadsheet may start a new cell: the comma, and the semicolon, tab and line breaks
// that programs splitting on another separator (or ignoring quotes) cut at.
bool startsCell(char c) {
  return std::string_view(",;\t\r\n").find(c) != std::string_view::npos;
}

}  // namespace

std::string csvField(std::string_view text) {
  std::string field = "\"";
  field.reserve(text.size() + 4);
  bool cellStart = true;
  for (char c : text) {
    if (cellStart && startsFormula(c)) field += '\'';
    if (c == '"') field += '"';
    field += c;
    cellStart = startsCell(c);
  }
  field += '"';
  return field;
}

std::string historyCsv(std::span<const HistoryEntry> entries) {
  std::string csv = "\xEF\xBB\xBF";
  csv += "时间,账户,任务ID,任务类型,条目ID,名称,学段,学科,发布时间,结果,认领数,信息,耗时毫秒\r\n";
  for (const HistoryEntry& entry : entries) {
    const claim::ClaimRecord& claim = entry.claim;
    const auto latencyMillis = static_cast<double>(claim.sinceListReply.count()) / 1000.0;
    csv += fmt::format("{},{},{},{},{},{},{},{},{},{},{},{},{:.3f}\r\n",
                       csvField(rfc3339Local(claim.sentAt)), csvField(entry.account),
                       csvField(entry.taskId), csvField(claim.taskType), csvField(claim.itemId),
                       csvField(claim.itemName), csvField(claim.stage), csvField(claim.subject),
                       csvField(claim.publishTime), csvField(outcomeText(claim.outcome)),
                       claim.successCount, csvField(claim.message), latencyMillis);
  }
  return csv;
}

}  // namespace quorvane::backend

#include "backend/history/history_csv.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "backend/history/history_stats.h"
#include "backend/utc_offset.h"

namespace quorvane::backend {

std::string_view outcomeText(claim::ClaimOutcome outcome) {
  switch (outcome) {
    case claim::ClaimOutcome::Claimed:
      return "已认领";
    case claim::ClaimOutcome::Refused:
      return "被拒绝";
    case claim::ClaimOutcome::Failed:
      return "失败";
  }
  return "失败";
}

namespace {

// The task type as the page's task type choice names it; a type the page does not know stays as
// the platform wrote it.
std::string_view taskTypeText(std::string_view taskType) {
  if (taskType == "audittask") return "审核";
  if (taskType == "producetask") return "生产";
  return taskType;
}

long utcOffsetAt(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  return utcOffsetSeconds(seconds, local);
}

std::string offsetText(long offset) {
  const long magnitude = offset < 0 ? -offset : offset;
  return fmt::format("UTC{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600,
                     magnitude % 3600 / 60);
}

// The zone the file's local times are in, for the header: the UTC offset of the rows' send times
// ("UTC+08:00"), or each of them, smallest first, when the rows span a change to or from summer
// time; with no rows, the offset now.
std::string zoneText(std::span<const HistoryEntry> entries) {
  std::vector<long> offsets;
  for (const HistoryEntry& entry : entries) {
    const long offset = utcOffsetAt(entry.claim.sentAt);
    if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end()) {
      offsets.push_back(offset);
    }
  }
  if (offsets.empty()) offsets.push_back(utcOffsetAt(std::chrono::system_clock::now()));
  std::sort(offsets.begin(), offsets.end());
  std::string text;
  for (const long offset : offsets) {
    if (!text.empty()) text += '/';
    text += offsetText(offset);
  }
  return text;
}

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
  // Both times are local wall-clock times in one form, the zone named once in the header: the
  // platform's publish times are its local texts already, and the send time is written to match.
  const std::string zone = zoneText(entries);
  csv += fmt::format(
      "时间 ({0}),账户,任务ID,任务类型,条目ID,名称,学段,学科,发布时间 ({0}),结果,认领数,信息,"
      "用时 (毫秒)\r\n",
      zone);
  for (const HistoryEntry& entry : entries) {
    const claim::ClaimRecord& claim = entry.claim;
    const auto latencyMillis = static_cast<double>(claim.sinceListReply.count()) / 1000.0;
    csv += fmt::format(
        "{},{},{},{},{},{},{},{},{},{},{},{},{:.3f}\r\n", csvField(localWallClock(claim.sentAt)),
        csvField(entry.account), csvField(entry.taskId), csvField(taskTypeText(claim.taskType)),
        csvField(claim.itemId), csvField(claim.itemName), csvField(claim.stage),
        csvField(claim.subject), csvField(claim.publishTime), csvField(outcomeText(claim.outcome)),
        claim.successCount, csvField(claim.message), latencyMillis);
  }
  return csv;
}

}  // namespace quorvane::backend

// App: the claim-history operations.
#include <fmt/format.h>

#include "backend/app.h"
#include "backend/history/history_csv.h"

namespace quorvane::backend {

namespace {
constexpr std::string_view kHistoryFailed = "历史记录读取失败: ";

// What a reply tells the page of the latest failed write: its text, or nothing.
std::string writeErrorText(const ClaimHistory& history) {
  const auto failed = history.writeError();
  return failed ? failed->message : std::string();
}
}  // namespace

std::string App::historyUnavailable() const {
  return historyOpenError_.empty() ? "历史记录未启用" : "历史记录不可用: " + historyOpenError_;
}

ClaimHistoryResponse App::GetClaimHistory(const HistoryPageRequest& request) {
  if (!history_) return {false, historyUnavailable(), {}, 0, {}};
  auto page = history_->page(request);
  if (!page) return {false, std::string(kHistoryFailed) + page.error().message, {}, 0, {}};
  return {true, "历史记录获取成功", std::move(page->entries), page->total,
          writeErrorText(*history_)};
}

ClaimStatsResponse App::GetClaimStats(const HistoryFilter& filter) {
  if (!history_) return {false, historyUnavailable(), {}, {}, {}};
  auto entries = history_->select(filter);
  if (!entries) return {false, std::string(kHistoryFailed) + entries.error().message, {}, {}, {}};
  return {true, "统计获取成功", dayFigures(*entries),
          hourlyClaims(*entries, std::chrono::system_clock::now()), writeErrorText(*history_)};
}

ClaimHistoryFileResponse App::GetClaimHistoryFile() {
  if (!history_) return {false, historyUnavailable(), {}, {}, {}};
  const HistoryFileState& state = history_->fileState();
  std::string message;
  if (!state.newerFile.empty()) {
    message = fmt::format("历史记录文件 {} 由较新版本写入，未作改动；本版本的记录写入 {}。",
                          state.newerFile, state.file);
  }
  if (!state.damagedFile.empty()) {
    message += fmt::format("历史记录文件已损坏，原文件已改名保存为 {}，并新建了记录文件 {}。",
                           state.damagedFile, state.file);
  }
  if (message.empty()) message = "历史记录文件正常";
  return {true, std::move(message), state.file, state.damagedFile, state.newerFile};
}

ClaimHistoryExportResponse App::ExportClaimHistory(const HistoryFilter& filter) {
  if (!history_) return {false, historyUnavailable(), {}, {}};
  auto entries = history_->select(filter);
  if (!entries) return {false, std::string(kHistoryFailed) + entries.error().message, {}, {}};
  const std::string today = localWallClock(std::chrono::system_clock::now()).substr(0, 10);
  // No matching rows is still a success, reported as 0 records.
  return {true, fmt::format("已导出 {} 条记录", entries->size()),
          fmt::format("quorvane-history-{}.csv", today), historyCsv(*entries)};
}

}  // namespace quorvane::backend

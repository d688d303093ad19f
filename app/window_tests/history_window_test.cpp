// The claim history section in the real window, over a history file written before the
// program starts: its table, paging and filters, and "导出 CSV" through the save dialog.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "app/window_tests/page_window.h"
#include "app/window_tests/window_support.h"
#include "backend/history/history_store.h"

namespace quorvane::window_tests {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using claim::ClaimOutcome;

constexpr const char* kSection = "//section[@aria-label='认领历史']";
constexpr const char* kAccountFilter =
    "//section[@aria-label='认领历史']//label[contains(., '账户')]/select";
constexpr const char* kOutcomeFilter =
    "//section[@aria-label='认领历史']//label[contains(., '结果')]/select";

// The section as it stands: its rows (item id, time, account, outcome), the pager and the
// day's totals.
constexpr const char* kHistoryView = R"js(
  const section = document.querySelector('section[aria-label=认领历史]');
  const table = section.querySelector('table[aria-label=认领记录]');
  const button = (name) => [...section.querySelectorAll('button')]
      .find((b) => b.textContent.trim() === name);
  return {
    ids: table ? [...table.tBodies[0].rows].map((r) => r.cells[2].lastChild.textContent) : [],
    rows: table ? [...table.tBodies[0].rows].map((r) => [...r.cells].map((c) => c.textContent.trim())) : [],
    pager: [...section.querySelectorAll('span')].map((s) => s.textContent)
        .find((t) => t.startsWith('第 ')) ?? null,
    previous: button('上一页') ? !button('上一页').disabled : null,
    next: button('下一页') ? !button('下一页').disabled : null,
    totals: [...section.querySelectorAll('[aria-label=当日合计] .stat')]
        .map((s) => [s.querySelector('.stat-title').textContent, s.querySelector('.stat-value').textContent]),
    speed: [...(section.querySelector('table[aria-label=认领速度]')?.tBodies[0].rows ?? [])]
        .map((r) => [...r.cells].slice(0, 5).map((c) => c.textContent.trim())),
  };
)js";

// Local noon, `daysBack` days before today: far from either midnight, so a row's day is
// the same for the test, the backend and the page whatever the time of the run.
std::chrono::system_clock::time_point localNoon(int daysBack) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  local.tm_mday -= daysBack;
  local.tm_hour = 12;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(mktime(&local));
}

std::string localText(std::chrono::system_clock::time_point when, const char* format) {
  const time_t seconds = std::chrono::system_clock::to_time_t(when);
  tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  strftime(text, sizeof text, format, &local);
  return text;
}

struct SeededRow {
  std::string account;
  std::int64_t id;
  std::chrono::system_clock::time_point sentAt;
  ClaimOutcome outcome;
};

class HistorySection : public PageWindow {
 protected:
  // Two accounts on two days: 王老师 yesterday, 25 rows a minute apart (every fifth refused,
  // every fifth failed); 李老师 the day before, 20 rows (every fourth refused).
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PageWindow::SetUp());
    for (int i = 0; i < 25; ++i) {
      const ClaimOutcome outcome = i % 5 == 3   ? ClaimOutcome::Refused
                                   : i % 5 == 4 ? ClaimOutcome::Failed
                                                : ClaimOutcome::Claimed;
      seeded_.push_back({"王老师", 7000 + i, localNoon(1) + std::chrono::minutes(i), outcome});
    }
    for (int i = 0; i < 20; ++i) {
      const ClaimOutcome outcome = i % 4 == 3 ? ClaimOutcome::Refused : ClaimOutcome::Claimed;
      seeded_.push_back({"李老师", 8000 + i, localNoon(2) + std::chrono::minutes(i), outcome});
    }
    fs::create_directories(programData());
    auto store = backend::HistoryStore::open((programData() / "history.sqlite3").string());
    ASSERT_TRUE(store) << store.error().message;
    std::vector<backend::HistoryEntry> entries;
    for (const SeededRow& row : seeded_) {
      backend::HistoryEntry entry;
      entry.account = row.account;
      entry.taskId = row.account + "_task";
      entry.claim.sentAt = row.sentAt;
      entry.claim.taskType = "audittask";
      entry.claim.itemId = std::to_string(row.id);
      entry.claim.itemName = "条目 " + std::to_string(row.id);
      entry.claim.stage = "初中";
      entry.claim.subject = "数学";
      entry.claim.outcome = row.outcome;
      entry.claim.successCount = row.outcome == ClaimOutcome::Claimed ? 1 : 0;
      entry.claim.message = row.outcome == ClaimOutcome::Refused  ? "该任务已被他人领取"
                            : row.outcome == ClaimOutcome::Failed ? "请求超时"
                                                                  : "";
      entry.claim.sinceListReply = std::chrono::milliseconds(40 + row.id % 7);
      entries.push_back(std::move(entry));
    }
    ASSERT_TRUE(store->append(entries));
  }

  // The seeded ids that match, newest first, as the table lists them.
  std::vector<std::string> idsWhere(const std::function<bool(const SeededRow&)>& matches) const {
    std::vector<const SeededRow*> rows;
    for (const SeededRow& row : seeded_) {
      if (matches(row)) rows.push_back(&row);
    }
    std::ranges::sort(rows, [](auto* a, auto* b) { return a->sentAt > b->sentAt; });
    std::vector<std::string> ids;
    for (const SeededRow* row : rows) ids.push_back(std::to_string(row->id));
    return ids;
  }

  static std::vector<std::string> slice(const std::vector<std::string>& ids, std::size_t from,
                                        std::size_t count) {
    return {ids.begin() + static_cast<std::ptrdiff_t>(std::min(from, ids.size())),
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(from + count, ids.size()))};
  }

  // Waits until the section shows `pager` over the rows `ids`, and gives the view. The pager
  // moves at the press; the rows follow with the backend's answer.
  json viewShowing(const std::string& pager, const std::vector<std::string>& ids) {
    auto view = waitInPage(*driver_,
                           "const view = (() => {" + std::string(kHistoryView) +
                               "})(); return view.pager === arguments[0] && "
                               "JSON.stringify(view.ids) === JSON.stringify(arguments[1]) && view;",
                           {pager, ids});
    if (view) return *view;
    ADD_FAILURE() << "not " << pager << " over " << json(ids).dump()
                  << "; the section shows: " << run(kHistoryView).dump();
    return json::object();
  }

  std::vector<SeededRow> seeded_;
};

TEST_F(HistorySection, PagesAndFiltersTheSeededHistoryAndExportsWhatTheFiltersChose) {
  ASSERT_NO_FATAL_FAILURE(openWindow());
  const auto all = idsWhere([](const SeededRow&) { return true; });
  ASSERT_EQ(all.size(), 45u);

  // Newest first, twenty to a page.
  json view = viewShowing("第 1 / 3 页，共 45 条", slice(all, 0, 20));
  EXPECT_EQ(view["previous"], false);
  EXPECT_EQ(view["next"], true);
  // One row whole: 7024, the newest, failed.
  const SeededRow& newest = seeded_[24];
  ASSERT_EQ(newest.id, 7024);
  EXPECT_EQ(view["rows"][0],
            json({localText(newest.sentAt, "%Y-%m-%d %H:%M:%S"), "王老师", "条目 70247024",
                  "初中 / 数学", "失败", "请求超时", std::to_string(40 + 7024 % 7)}))
      << view["rows"][0].dump();

  pressButton("下一页", kSection);
  view = viewShowing("第 2 / 3 页，共 45 条", slice(all, 20, 20));
  pressButton("下一页", kSection);
  view = viewShowing("第 3 / 3 页，共 45 条", slice(all, 40, 20));
  EXPECT_EQ(view["next"], false);
  EXPECT_EQ(view["previous"], true);
  pressButton("上一页", kSection);
  view = viewShowing("第 2 / 3 页，共 45 条", slice(all, 20, 20));

  // A filter starts again at its first page.
  choose(kAccountFilter, "王老师");
  const auto wang = idsWhere([](const SeededRow& r) { return r.account == "王老师"; });
  view = viewShowing("第 1 / 2 页，共 25 条", slice(wang, 0, 20));

  choose(kOutcomeFilter, "被拒绝");
  view = viewShowing("第 1 / 1 页，共 5 条", idsWhere([](const SeededRow& r) {
                       return r.account == "王老师" && r.outcome == ClaimOutcome::Refused;
                     }));
  for (const json& row : view["rows"]) EXPECT_EQ(row[4], "被拒绝") << row.dump();
  EXPECT_EQ(view["next"], false);

  choose(kAccountFilter, "全部账户");
  view =
      viewShowing("第 1 / 1 页，共 10 条",
                  idsWhere([](const SeededRow& r) { return r.outcome == ClaimOutcome::Refused; }));

  // One day: its rows, and its totals and speed figures over every outcome.
  choose(kOutcomeFilter, "全部结果");
  const std::string dayBefore = localText(localNoon(2), "%Y-%m-%d");
  // Typed as the worker's locale writes a date, which is the order of the box's fields.
  const json typedDay =
      run("const [y, m, d] = arguments[0].split('-').map(Number);"
          "return new Date(y, m - 1, d).toLocaleDateString();",
          {dayBefore});
  ASSERT_TRUE(typedDay.is_string());
  type("section[aria-label=认领历史] input[type=date]", typedDay.get<std::string>());
  view = viewShowing("第 1 / 1 页，共 20 条",
                     idsWhere([](const SeededRow& r) { return r.account == "李老师"; }));
  // Pairs, spelt as arrays: a braced list of pairs would be read as an object.
  EXPECT_EQ(view["totals"], json::array({json::array({dayBefore + " 认领条数", "15"}),
                                         json::array({dayBefore + " 被拒绝", "5"}),
                                         json::array({dayBefore + " 失败", "0"})}));
  EXPECT_EQ(view["speed"], json::array({json::array({dayBefore, "李老师", "15", "5", "0"})}));

  // "导出 CSV" writes the rows the filters chose, where the dialog saved them.
  pressButton("导出 CSV", kSection);
  ASSERT_NO_FATAL_FAILURE(answerSaveDialog());
  const std::string notice = waitForNotice("已导出 ");
  std::smatch named;
  ASSERT_TRUE(std::regex_match(notice, named,
                               std::regex(R"(已导出 (quorvane-history-\d{4}-\d{2}-\d{2}\.csv))")))
      << notice;
  const std::string csv = fileText(documents() / named[1].str());
  // The times are local, the zone named in the header: "时间 (UTC+08:00),账户,...".
  ASSERT_TRUE(std::regex_search(
      csv,
      std::regex("^\xEF\xBB\xBF时间 \\(UTC[+-]\\d{2}:\\d{2}(/UTC[+-]\\d{2}:\\d{2})?\\),账户,")))
      << "no CSV in the documents folder";
  std::vector<std::string> lines;
  for (std::size_t from = 0, end; (end = csv.find("\r\n", from)) != std::string::npos;
       from = end + 2) {
    lines.push_back(csv.substr(from, end - from));
  }
  ASSERT_EQ(lines.size(), 21u) << csv;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find("\"李老师\""), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("\"" + std::to_string(8000 + i - 1) + "\""), std::string::npos)
        << "oldest first: " << lines[i];
  }

  pressButton("全部日期", kSection);
  view = viewShowing("第 1 / 3 页，共 45 条", slice(all, 0, 20));
}

}  // namespace
}  // namespace quorvane::window_tests

#include "backend/history/history_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "backend/history/claim_history.h"
#include "backend/history/history_test_support.h"

namespace quorvane::backend {
namespace {

using claim::ClaimOutcome;
using testing::at;
using testing::entry;
using testing::TemporaryFolder;

// In seconds, the unit that entry and at take.
constexpr std::int64_t kDay = 24 * 3600;
constexpr std::int64_t kNow = 1'800'000'000;

// Keeps the order of the rows, so one comparison checks both which rows came back and how they
// were sorted.
std::vector<std::string> itemIds(const std::vector<HistoryEntry>& entries) {
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.claim.itemId);
  return ids;
}

// Seeds a new file with a1, a2, b1 and b2, in rising order of sending time. A failed assertion in
// SetUp keeps the test body from running on a half-made store.
class HistoryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = HistoryStore::open(folder_.file("history.sqlite3"));
    ASSERT_TRUE(store) << store.error().message;
    store_.emplace(std::move(*store));
    const std::vector<HistoryEntry> rows{
        entry("甲", kNow - 30, ClaimOutcome::Claimed, "a1"),
        entry("甲", kNow - 20, ClaimOutcome::Refused, "a2"),
        entry("乙", kNow - 10, ClaimOutcome::Failed, "b1"),
        entry("乙", kNow - 5, ClaimOutcome::Claimed, "b2"),
    };
    ASSERT_TRUE(store_->append(rows));
  }

  TemporaryFolder folder_;
  // Declared after the folder and so destroyed before it: the database is closed by the time its
  // folder is removed. Being optional, it can also be closed early by a test.
  std::optional<HistoryStore> store_;
};

TEST_F(HistoryStoreTest, EveryFieldComesBackAsWritten) {
  // The comma and quotes here, and the line break in the item name below, would expose text that
  // is spliced into a statement or cut instead of stored whole.
  HistoryEntry written = entry("账户, \"引号\"", kNow, ClaimOutcome::Refused, "42");
  written.claim.itemName = "名称\n第二行";
  written.claim.stage = "小学";
  written.claim.subject = "语文";
  written.claim.publishTime = "2026-12-16 08:00:00";
  written.claim.successCount = 0;
  written.claim.message = "已被领取";
  // Not a whole number of milliseconds, so a store that rounded to 123000 would be caught.
  written.claim.sinceListReply = std::chrono::microseconds(123456);
  ASSERT_TRUE(store_->append(std::span(&written, 1)));

  // No seeded row has this account, so the filter leaves exactly the row written here.
  auto page = store_->page({.filter = {.account = written.account}});
  ASSERT_TRUE(page) << page.error().message;
  ASSERT_EQ(page->entries.size(), 1u);
  const HistoryEntry& read = page->entries[0];
  // The id is not part of what was written for comparison, so the test asks only that it be
  // positive.
  EXPECT_GT(read.id, 0);
  EXPECT_EQ(read.account, written.account);
  EXPECT_EQ(read.taskId, written.taskId);
  EXPECT_EQ(read.claim.sentAt, written.claim.sentAt);
  EXPECT_EQ(read.claim.taskType, "audittask");
  EXPECT_EQ(read.claim.itemId, "42");
  EXPECT_EQ(read.claim.itemName, written.claim.itemName);
  EXPECT_EQ(read.claim.stage, "小学");
  EXPECT_EQ(read.claim.subject, "语文");
  EXPECT_EQ(read.claim.publishTime, written.claim.publishTime);
  EXPECT_EQ(read.claim.outcome, ClaimOutcome::Refused);
  EXPECT_EQ(read.claim.message, "已被领取");
  EXPECT_EQ(read.claim.sinceListReply, std::chrono::microseconds(123456));
}

TEST_F(HistoryStoreTest, FiltersAndPagesNewestFirst) {
  struct Case {
    const char* name;
    HistoryPageRequest request;
    std::vector<std::string> ids;
    // Rows matching the filter before offset and limit apply, which is why a page past the end
    // still expects 4.
    std::int64_t total;
  };
  // The time range sits exactly on two rows: a2 at kNow - 20 equals from and is in, b2 at kNow - 5
  // equals to and is out. For the second page, the full order b2, b1, a2, a1 with offset 1 and
  // limit 2 gives b1, a2.
  const std::vector<Case> cases{
      {"everything", {}, {"b2", "b1", "a2", "a1"}, 4},
      {"one account", {.filter = {.account = "甲"}}, {"a2", "a1"}, 2},
      {"an unknown account", {.filter = {.account = "丙"}}, {}, 0},
      {"one outcome", {.filter = {.outcome = ClaimOutcome::Claimed}}, {"b2", "a1"}, 2},
      {"account and outcome",
       {.filter = {.account = "乙", .outcome = ClaimOutcome::Failed}},
       {"b1"},
       1},
      {"from is inclusive, to exclusive",
       {.filter = {.from = at(kNow - 20), .to = at(kNow - 5)}},
       {"b1", "a2"},
       2},
      {"second page", {.offset = 1, .limit = 2}, {"b1", "a2"}, 4},
      {"past the end", {.offset = 10, .limit = 2}, {}, 4},
      {"a negative offset reads as the start", {.offset = -3, .limit = 1}, {"b2"}, 4},
      {"no rows asked for", {.limit = 0}, {}, 4},
  };
  for (const Case& c : cases) {
    auto page = store_->page(c.request);
    ASSERT_TRUE(page) << c.name << ": " << page.error().message;
    EXPECT_EQ(itemIds(page->entries), c.ids) << c.name;
    EXPECT_EQ(page->total, c.total) << c.name;
  }
}

TEST_F(HistoryStoreTest, PageSizeIsCapped) {
  // Ten rows more than one page may hold, all with the same time, as only the counts matter here.
  std::vector<HistoryEntry> many(HistoryStore::kMaxPageSize + 10,
                                 entry("甲", kNow, ClaimOutcome::Claimed));
  ASSERT_TRUE(store_->append(many));
  auto page = store_->page({.limit = 1'000'000});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->entries.size(), static_cast<std::size_t>(HistoryStore::kMaxPageSize));
  // The cap cuts the page but not the total, which also counts the fixture's four rows.
  EXPECT_EQ(page->total, static_cast<std::int64_t>(many.size()) + 4);
}

TEST_F(HistoryStoreTest, SelectIsOldestFirst) {
  // b1 was sent five seconds before b2, the reverse of the order a page would give.
  auto rows = store_->select({.account = "乙"});
  ASSERT_TRUE(rows);
  EXPECT_EQ(itemIds(*rows), (std::vector<std::string>{"b1", "b2"}));
}

TEST_F(HistoryStoreTest, RowsSurviveAReopen) {
  // Closes the first store, so the count below comes from the file and not through the connection
  // that wrote it.
  store_.reset();
  auto reopened = HistoryStore::open(folder_.file("history.sqlite3"));
  ASSERT_TRUE(reopened) << reopened.error().message;
  auto page = reopened->page({});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 4);
}

TEST(HistoryStoreOpen, RefusesAFileOfANewerSchemaAndLeavesItAlone) {
  TemporaryFolder folder;
  const std::string file = folder.file("history.sqlite3");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // A user_version of 99 stands for a schema later than the store knows. The handle is closed
    // before the store opens the same file.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE claims(x); PRAGMA user_version=99;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  auto store = HistoryStore::open(file);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind, ErrorKind::Storage);
  EXPECT_NE(store.error().message.find("newer"), std::string::npos) << store.error().message;
}

TEST(HistoryStoreOpen, AFolderThatCannotBeMadeIsAStorageError) {
  TemporaryFolder folder;
  // A file where the folder should be.
  const std::string blocker = folder.file("blocker");
  { std::ofstream(blocker) << "x"; }
  // A regular file cannot have children, so the parent folder cannot be created. The failure has
  // to come back as an error value.
  auto history = ClaimHistory::open(blocker + "/history.sqlite3");
  ASSERT_FALSE(history);
  EXPECT_EQ(history.error().kind, ErrorKind::Storage);
}

TEST(ClaimHistoryTrim, RowsOlderThanTheKeptDaysGoAtOpen) {
  TemporaryFolder folder;
  const std::string file = folder.file("history.sqlite3");
  {
    // Lives only in this block, so the file is closed before ClaimHistory opens it.
    auto store = HistoryStore::open(file);
    ASSERT_TRUE(store);
    const std::vector<HistoryEntry> rows{
        entry("甲", kNow - 91 * kDay, ClaimOutcome::Claimed, "old"),
        entry("甲", kNow - 90 * kDay, ClaimOutcome::Claimed, "edge"),
        entry("甲", kNow - 89 * kDay, ClaimOutcome::Claimed, "kept"),
        entry("甲", kNow, ClaimOutcome::Claimed, "new"),
    };
    ASSERT_TRUE(store->append(rows));
  }
  // Passing kNow as the current time fixes the cutoff. Under the default keep, the row aged
  // exactly 90 days is expected to stay and the one aged 91 days to go.
  auto history = ClaimHistory::open(file, ClaimHistory::kDefaultKeep, at(kNow));
  ASSERT_TRUE(history) << history.error().message;
  auto rows = (*history)->select({});
  ASSERT_TRUE(rows);
  EXPECT_EQ(itemIds(*rows), (std::vector<std::string>{"edge", "kept", "new"}));
}

TEST(ClaimHistoryTrim, TheNewestRowNotTheClockAloneSaysWhatIsOld) {
  struct Case {
    const char* name;
    std::int64_t now;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases{
      {"the clock agrees with the rows", kNow, {"edge", "kept", "new"}},
      {"the clock a year ahead", kNow + 365 * kDay, {"edge", "kept", "new"}},
      {"the clock a century ahead", kNow + 36'500 * kDay, {"edge", "kept", "new"}},
      {"the clock a month behind the newest row", kNow - 30 * kDay, {"old", "edge", "kept", "new"}},
  };
  for (const Case& c : cases) {
    TemporaryFolder folder;
    const std::string file = folder.file("history.sqlite3");
    {
      auto store = HistoryStore::open(file);
      ASSERT_TRUE(store) << c.name;
      const std::vector<HistoryEntry> rows{
          entry("甲", kNow - 91 * kDay, ClaimOutcome::Claimed, "old"),
          entry("甲", kNow - 90 * kDay, ClaimOutcome::Claimed, "edge"),
          entry("甲", kNow - 89 * kDay, ClaimOutcome::Claimed, "kept"),
          entry("甲", kNow, ClaimOutcome::Claimed, "new"),
      };
      ASSERT_TRUE(store->append(rows)) << c.name;
    }
    auto history = ClaimHistory::open(file, ClaimHistory::kDefaultKeep, at(c.now));
    ASSERT_TRUE(history) << c.name << ": " << history.error().message;
    auto rows = (*history)->select({});
    ASSERT_TRUE(rows) << c.name;
    EXPECT_EQ(itemIds(*rows), c.kept) << c.name;
  }
}

TEST(ClaimHistoryRecorder, ClaimsReachTheFileWithTheirAccountAndTask) {
  TemporaryFolder folder;
  // Neither nested nor folder exists yet, so opening has to create both levels.
  auto history = ClaimHistory::open(folder.file("nested/folder/history.sqlite3"));
  ASSERT_TRUE(history) << history.error().message;
  // The recorder is given the account and task id once. The claim passed to it below sets neither,
  // yet the stored row must carry both.
  auto record = (*history)->recorderFor("账户一", "账户一_7");
  claim::ClaimRecord claim;
  claim.itemId = "9";
  claim.outcome = ClaimOutcome::Claimed;
  claim.successCount = 1;
  record(claim);
  (*history)->flush();
  auto rows = (*history)->select({});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].account, "账户一");
  EXPECT_EQ((*rows)[0].taskId, "账户一_7");
  EXPECT_FALSE((*history)->writeError());
}

}  // namespace
}  // namespace quorvane::backend

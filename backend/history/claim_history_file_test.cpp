// A history file that cannot be used as it is: kept for its owner, and the history goes on.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "backend/history/claim_history.h"
#include "backend/history/history_test_support.h"

namespace quorvane::backend {
namespace {

using claim::ClaimOutcome;
using testing::at;
using testing::entry;
using testing::TemporaryFolder;

constexpr std::int64_t kStart = 1'800'000'000;  // 2027-01-15 08:00:00 UTC

std::string bytesOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

void makeNotADatabase(const std::string& file) {
  writeBytes(file, "these are not the bytes of a database, but a worker's rows may be in them");
}

void makeNewerSchema(const std::string& file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE claims(x); PRAGMA user_version=99;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

// A real history whose pages past the first (the schema's) are overwritten: its header and
// version read well, its rows do not.
void makeBrokenPages(const std::string& file) {
  {
    auto store = HistoryStore::open(file);
    ASSERT_TRUE(store);
    std::vector<HistoryEntry> rows(2000, entry("甲", kStart - 60, ClaimOutcome::Claimed));
    ASSERT_TRUE(store->append(rows));
  }  // closing the last connection moves the write-ahead log's pages into the file
  std::string bytes = bytesOf(file);
  ASSERT_GT(bytes.size(), 8192u);
  for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ i);
  writeBytes(file, bytes);
}

// Writes one claim through the history and reads every row back.
std::vector<HistoryEntry> recordOne(ClaimHistory& history, const std::string& itemId) {
  auto record = history.recorderFor("甲", "甲_1");
  claim::ClaimRecord claim = entry("甲", kStart, ClaimOutcome::Claimed, itemId).claim;
  record(claim);
  history.flush();
  EXPECT_FALSE(history.writeError()) << history.writeError()->message;
  auto rows = history.select({});
  EXPECT_TRUE(rows);
  return rows ? *rows : std::vector<HistoryEntry>{};
}

TEST(RefusedHistoryFile, IsKeptAsItWasAndClaimsAreRecordedInThisStartAndTheNext) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    bool damaged;  // moved aside, a new file in its place; else a newer one, left for its version
  };
  const std::vector<Case> cases{
      {"not a database", makeNotADatabase, true},
      {"a database with broken pages", makeBrokenPages, true},
      {"a newer version's file", makeNewerSchema, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    const std::string file = folder.file("history.sqlite3");
    c.make(file);
    const std::string original = bytesOf(file);

    auto first = ClaimHistory::open(file, ClaimHistory::kDefaultKeep, at(kStart));
    ASSERT_TRUE(first) << first.error().message;
    const HistoryFileState state = (*first)->fileState();
    if (c.damaged) {
      EXPECT_EQ(state.file, file);
      EXPECT_EQ(state.damagedFile, file + ".damaged-20270115-080000");
      EXPECT_EQ(bytesOf(state.damagedFile), original);
      EXPECT_TRUE(state.newerFile.empty());
    } else {
      EXPECT_EQ(state.file, folder.file("history.schema1.sqlite3"));
      EXPECT_EQ(state.newerFile, file);
      EXPECT_TRUE(state.damagedFile.empty());
    }
    EXPECT_EQ(recordOne(**first, "this start").size(), 1u);
    first->reset();

    // The next start finds the file it wrote and goes on with it.
    auto next = ClaimHistory::open(file, ClaimHistory::kDefaultKeep, at(kStart + 60));
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ((*next)->fileState().file, state.file);
    EXPECT_TRUE((*next)->fileState().damagedFile.empty());
    EXPECT_EQ((*next)->fileState().newerFile, state.newerFile);
    const auto rows = recordOne(**next, "the next start");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].claim.itemId, "this start");
    next->reset();

    // Nothing a worker might want back was deleted or changed.
    EXPECT_EQ(bytesOf(c.damaged ? state.damagedFile : file), original);
  }
}

TEST(RefusedHistoryFile, ADamagedFileSetAsideTwiceInOneSecondKeepsBoth) {
  TemporaryFolder folder;
  const std::string file = folder.file("history.sqlite3");
  makeNotADatabase(file);
  ASSERT_TRUE(ClaimHistory::open(file, ClaimHistory::kDefaultKeep, at(kStart)));
  writeBytes(file, "damaged again");
  auto again = ClaimHistory::open(file, ClaimHistory::kDefaultKeep, at(kStart));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ((*again)->fileState().damagedFile, file + ".damaged-20270115-080000-2");
  EXPECT_EQ(bytesOf((*again)->fileState().damagedFile), "damaged again");
  EXPECT_NE(bytesOf(file + ".damaged-20270115-080000"), "");
}

TEST(RefusedHistoryFile, AFileThatCannotBeOpenedIsNotTakenForDamaged) {
  TemporaryFolder folder;
  // A folder where the file should be: not the history's to move.
  const std::string file = folder.file("history.sqlite3");
  std::filesystem::create_directory(file);
  auto history = ClaimHistory::open(file, ClaimHistory::kDefaultKeep, at(kStart));
  ASSERT_FALSE(history);
  EXPECT_EQ(history.error().kind, ErrorKind::Storage);
  EXPECT_TRUE(std::filesystem::is_directory(file));
  for (const auto& found : std::filesystem::directory_iterator(folder.file(""))) {
    EXPECT_EQ(found.path().filename(), "history.sqlite3");
  }
}

}  // namespace
}  // namespace quorvane::backend

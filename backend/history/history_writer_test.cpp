#include "backend/history/history_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "backend/history/history_test_support.h"

namespace quorvane::backend {
namespace {

using claim::ClaimOutcome;
using testing::entry;

// A disk that refuses while `full` is set and otherwise keeps what it is given.
class FlakyDisk final : public HistorySink {
 public:
  // Held by shared_ptr because the writer owns and destroys the sink, while the tests still read
  // the state afterwards.
  struct Shared {
    std::mutex mutex;
    bool full = false;
    std::vector<std::string> written;
    int batches = 0;
  };
  explicit FlakyDisk(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  Result<void> append(std::span<const HistoryEntry> entries) override {
    std::lock_guard guard(shared_->mutex);
    // Nothing is recorded on refusal, so a batch is either kept whole or not at all. One test
    // looks for "full" in this message.
    if (shared_->full) return fail(ErrorKind::Storage, "claim history: database or disk is full");
    ++shared_->batches;
    for (const auto& e : entries) shared_->written.push_back(e.claim.itemId);
    return {};
  }

 private:
  std::shared_ptr<Shared> shared_;
};

TEST(HistoryWriter, WritesInTheOrderRowsCameAndFlushWaitsForThem) {
  auto disk = std::make_shared<FlakyDisk::Shared>();
  HistoryWriter writer(std::make_unique<FlakyDisk>(disk));
  for (int i = 0; i < 100; ++i)
    writer.add(entry("甲", 1, ClaimOutcome::Claimed, std::to_string(i)));
  writer.flush();
  std::lock_guard guard(disk->mutex);
  ASSERT_EQ(disk->written.size(), 100u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(disk->written[static_cast<std::size_t>(i)], std::to_string(i));
  // How rows group into batches depends on thread timing. Only the upper bound is certain: each
  // batch holds at least one row.
  EXPECT_LE(disk->batches, 100);
  EXPECT_FALSE(writer.lastError());
}

TEST(HistoryWriter, AFullDiskIsReportedAndItsRowsAreWrittenOnceItHasRoom) {
  auto disk = std::make_shared<FlakyDisk::Shared>();
  disk->full = true;
  HistoryWriter writer(std::make_unique<FlakyDisk>(disk));
  writer.add(entry("甲", 1, ClaimOutcome::Claimed, "kept-1"));
  writer.add(entry("甲", 2, ClaimOutcome::Claimed, "kept-2"));
  writer.flush();
  ASSERT_TRUE(writer.lastError());
  EXPECT_NE(writer.lastError()->message.find("full"), std::string::npos);
  EXPECT_EQ(writer.lastError()->kind, ErrorKind::Storage);
  {
    std::lock_guard guard(disk->mutex);
    disk->full = false;
  }
  writer.add(entry("甲", 3, ClaimOutcome::Claimed, "after"));
  writer.flush();
  // The retry comes by itself within about a second; flush only says each row was tried.
  for (int i = 0; i < 600 && writer.lastError(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  writer.flush();
  EXPECT_FALSE(writer.lastError());
  std::lock_guard guard(disk->mutex);
  EXPECT_EQ(disk->written, (std::vector<std::string>{"kept-1", "kept-2", "after"}));
  EXPECT_EQ(writer.dropped(), 0);
}

TEST(HistoryWriter, RowsQueuedPastTheBoundWhileTheDiskFailsAreCountedAsDropped) {
  auto disk = std::make_shared<FlakyDisk::Shared>();
  disk->full = true;
  const std::size_t extra = 25;
  {
    HistoryWriter writer(std::make_unique<FlakyDisk>(disk));
    for (std::size_t i = 0; i < HistoryWriter::kMaxQueued + extra; ++i) {
      writer.add(entry("甲", 1, ClaimOutcome::Claimed, std::to_string(i)));
    }
    writer.flush();
    // While the disk refuses, rows leave the queue for good only by being dropped. Of 10,025 added
    // at most 10,000 can remain, so at least 25 are gone.
    EXPECT_GE(writer.dropped(), static_cast<std::int64_t>(extra));
  }
  // Closing while the disk still refuses gives the rest up instead of hanging.
  std::lock_guard guard(disk->mutex);
  EXPECT_TRUE(disk->written.empty());
}

TEST(HistoryWriter, ClosingWritesWhatIsStillQueued) {
  auto disk = std::make_shared<FlakyDisk::Shared>();
  {
    // No flush here: the destructor at the end of the block has to write the remaining rows before
    // the count is read.
    HistoryWriter writer(std::make_unique<FlakyDisk>(disk));
    for (int i = 0; i < 50; ++i)
      writer.add(entry("甲", 1, ClaimOutcome::Claimed, std::to_string(i)));
  }
  std::lock_guard guard(disk->mutex);
  EXPECT_EQ(disk->written.size(), 50u);
}

// Closing races the thread's going back to sleep; a wake-up lost there hangs the program's
// exit, and one pass rarely hits it, so many writers are closed one after another, each
// with its thread idle or just about to be.
TEST(HistoryWriter, ClosingAWriterWhoseThreadIsIdleEndsItEveryTime) {
  auto disk = std::make_shared<FlakyDisk::Shared>();
  constexpr int kWriters = 300;
  for (int i = 0; i < kWriters; ++i) {
    HistoryWriter writer(std::make_unique<FlakyDisk>(disk));
    writer.add(entry("甲", 1, ClaimOutcome::Claimed, std::to_string(i)));
    if (i % 2 == 0) writer.flush();
  }
  std::lock_guard guard(disk->mutex);
  ASSERT_EQ(disk->written.size(), static_cast<std::size_t>(kWriters));
  for (int i = 0; i < kWriters; ++i)
    EXPECT_EQ(disk->written[static_cast<std::size_t>(i)], std::to_string(i));
}

}  // namespace
}  // namespace quorvane::backend

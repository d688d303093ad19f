#include "backend/history/history_writer.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace quorvane::backend {

namespace {
// After a failed write (a full disk, say) the batch is tried again this much later.
constexpr auto kRetryAfter = std::chrono::seconds(1);
}  // namespace

HistoryWriter::HistoryWriter(std::unique_ptr<HistorySink> sink)
    : sink_(std::move(sink)), thread_([this] { run(); }) {}

HistoryWriter::~HistoryWriter() {
  {
    // Set under the lock, so that the thread cannot miss it between looking and sleeping.
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void HistoryWriter::add(HistoryEntry entry) {
  {
    std::lock_guard guard(mutex_);
    if (queue_.size() >= kMaxQueued) {
      queue_.pop_front();
      ++dropped_;
    }
    queue_.push_back(Queued{++added_, std::move(entry)});
  }
  wake_.notify_one();
}

void HistoryWriter::flush() {
  std::unique_lock lock(mutex_);
  // Fixed at the call, so rows added later do not prolong the wait. With nothing ever added it is
  // 0 and the wait ends at once.
  const std::uint64_t target = added_;
  wake_.notify_one();
  written_.wait(lock, [&] { return tried_ >= target; });
}

std::optional<Error> HistoryWriter::lastError() const {
  std::lock_guard guard(mutex_);
  return lastError_;
}

std::int64_t HistoryWriter::dropped() const {
  std::lock_guard guard(mutex_);
  return dropped_;
}

void HistoryWriter::run() {
  std::unique_lock lock(mutex_);
  bool retrying = false;
  for (;;) {
    if (retrying) {
      wake_.wait_for(lock, kRetryAfter, [&] { return stopping_; });
    } else {
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    }
    if (queue_.empty()) {
      if (stopping_) return;
      continue;
    }
    std::deque<Queued> batch;
    batch.swap(queue_);
    const std::uint64_t last = batch.back().number;
    lock.unlock();
    std::vector<HistoryEntry> rows;
    rows.reserve(batch.size());
    for (Queued& queued : batch) rows.push_back(std::move(queued.entry));
    auto written = sink_->append(rows);
    lock.lock();
    tried_ = std::max(tried_, last);
    if (written) {
      lastError_.reset();
      retrying = false;
    } else {
      lastError_ = std::move(written.error());
      // Kept for the next try, ahead of what came meanwhile; the queue stays bounded.
      for (std::size_t i = rows.size(); i-- > 0;) {
        queue_.push_front(Queued{batch[i].number, std::move(rows[i])});
      }
      while (queue_.size() > kMaxQueued) {
        queue_.pop_front();
        ++dropped_;
      }
      retrying = true;
      if (stopping_) {
        // The program is ending and the disk still refuses: what is left is lost.
        dropped_ += static_cast<std::int64_t>(queue_.size());
        queue_.clear();
      }
    }
    written_.notify_all();
    if (stopping_ && queue_.empty()) return;
  }
}

}  // namespace quorvane::backend

// Writes the claim history on a thread of its own, so that the engine's loop
// never waits for the disk. Rows queue up and go to the store in batches of
// one transaction each.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "backend/history/history_store.h"
#include "common/error.h"

namespace quorvane::backend {

class HistoryWriter {
 public:
  explicit HistoryWriter(std::unique_ptr<HistorySink> sink);
  // Writes what is queued, then joins the thread.
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  // Any thread; never blocks on the disk.
  void add(HistoryEntry entry);
  // Returns once every row added before the call has been tried: written, or
  // failed and kept for a later try.
  void flush();
  // The latest write failure (kind Storage), until a later write succeeds.
  std::optional<Error> lastError() const;
  // Rows given up because the store kept failing while the queue was full.
  std::int64_t dropped() const;

  // Rows kept while the store fails; beyond this the oldest are given up.
  static constexpr std::size_t kMaxQueued = 10'000;

 private:
  void run();

  const std::unique_ptr<HistorySink> sink_;  // the writer thread's alone
  mutable std::mutex mutex_;
  // The thread is told to end by a flag under mutex_, not by a std::stop_token: with the
  // libstdc++ of mingw-w64 (12), a condition_variable_any wait that a stop request ends can
  // hang the thread for good. Leaving the wait destroys its stop_callback, which waits on a
  // binary semaphore for the requesting thread's callback to finish, and that semaphore's
  // wake-up (atomic wait's mutex-and-condvar fallback, used where there is no futex) is
  // sometimes lost: the check of the value and the sleep are not under the lock the waker
  // takes, because the waker takes none.
  std::condition_variable wake_;
  std::condition_variable written_;
  bool stopping_ = false;
  struct Queued {
    std::uint64_t number;  // order of adding, from 1
    HistoryEntry entry;
  };
  std::deque<Queued> queue_;
  std::uint64_t added_ = 0;
  std::uint64_t tried_ = 0;  // every row numbered up to this has been tried
  std::optional<Error> lastError_;
  std::int64_t dropped_ = 0;
  std::thread thread_;  // last: started once everything it uses exists
};

}  // namespace quorvane::backend

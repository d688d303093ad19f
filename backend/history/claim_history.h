// The claim history as the backend uses it: the engine's claims go to a writer
// thread, the page's questions are answered from a connection of their own.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/history/history_store.h"
#include "backend/history/history_writer.h"
#include "claim/claim_record.h"

namespace quorvane::backend {

// Where the rows go, and what was done at open with a file that could not be used as it was.
struct HistoryFileState {
  std::string file;         // the file rows are written to and read from
  std::string damagedFile;  // a damaged file's new name once moved aside; empty when none was
  std::string newerFile;    // a file of a newer version, left untouched; empty when none was
};

class ClaimHistory {
 public:
  static constexpr std::chrono::days kDefaultKeep{90};

  // Opens `file` (creating its folder and the file when missing) and deletes rows sent more
  // than `keep` before the newest row, or before `now` when the clock is behind that row: a
  // clock set far ahead must not empty the history.
  //
  // A damaged file is renamed with the time of the start (never deleted) and a new one started
  // in its place. A file of a newer version is left untouched, and the rows go to a side file
  // beside it, kept from start to start.
  static Result<std::unique_ptr<ClaimHistory>> open(
      const std::string& file, std::chrono::days keep = kDefaultKeep,
      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  // Hands each claim of one task to the writer. The recorder must not be
  // called once this history is gone.
  claim::ClaimRecorder recorderFor(std::string account, std::string taskId);

  Result<HistoryPage> page(const HistoryPageRequest& request);
  Result<std::vector<HistoryEntry>> select(const HistoryFilter& filter);
  // Why the latest rows could not be written, while that lasts.
  std::optional<Error> writeError() const { return writer_.lastError(); }
  void flush() { writer_.flush(); }
  const HistoryFileState& fileState() const { return fileState_; }

  // The side file that takes the rows while `file` belongs to a newer version.
  static std::string sideFileOf(const std::string& file);

 private:
  ClaimHistory(HistoryFileState state, HistoryStore reader, HistoryStore writer)
      : fileState_(std::move(state)),
        reader_(std::move(reader)),
        writer_(std::make_unique<HistoryStore>(std::move(writer))) {}

  const HistoryFileState fileState_;

  std::mutex readMutex_;
  HistoryStore reader_;
  HistoryWriter writer_;
};

}  // namespace quorvane::backend

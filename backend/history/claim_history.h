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

class ClaimHistory {
 public:
  static constexpr std::chrono::days kDefaultKeep{90};

  // Opens `file` (creating its folder and the file when missing) and deletes
  // rows sent more than `keep` before `now`.
  static Result<std::unique_ptr<ClaimHistory>> open(
      const std::string& file, std::chrono::days keep = kDefaultKeep,
      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  // Hands each claim of one task to the writer. The recorder must not be
  // called once this history is gone.
  claim::ClaimRecorder recorderFor(std::string account, std::string taskId);

  Result<HistoryPage> page(const HistoryPageRequest& request);
  Result<std::vector<HistoryEntry>> select(const HistoryFilter& filter);
  // Why the latest rows could not be written, while that lasts.
  std::optional<std::string> writeError() const { return writer_.lastError(); }
  void flush() { writer_.flush(); }

 private:
  ClaimHistory(HistoryStore reader, HistoryStore writer)
      : reader_(std::move(reader)), writer_(std::make_unique<HistoryStore>(std::move(writer))) {}

  std::mutex readMutex_;
  HistoryStore reader_;
  HistoryWriter writer_;
};

}  // namespace quorvane::backend

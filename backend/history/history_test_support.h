// A fresh folder for a test's history file, deleted with everything in it.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "backend/history/history_entry.h"

namespace quorvane::backend::testing {

// Copying is deleted because two owners would both remove the same folder. Declare it before
// whatever opens files inside, so that those are closed first.
class TemporaryFolder {
 public:
  // Creating a directory fails when the name exists, on every system, so the folder is ours alone.
  TemporaryFolder() {
    std::random_device entropy;
    // A name already taken and a real error both lead to another random name. After sixteen
    // failures the process aborts, so no test runs without its folder.
    for (int attempt = 0; attempt < 16; ++attempt) {
      path_ = std::filesystem::temp_directory_path() /
              ("quorvane-history-" + std::to_string(entropy()));
      std::error_code error;
      if (std::filesystem::create_directory(path_, error)) return;
    }
    std::abort();
  }
  // The error_code overload reports a failed removal without throwing, as a destructor must not
  // let an exception out.
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // Only builds the path; nothing is created on disk.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::chrono::system_clock::time_point at(std::int64_t unixSeconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds));
}

inline HistoryEntry entry(std::string account, std::int64_t sentAtSeconds,
                          claim::ClaimOutcome outcome, std::string itemId = "1") {
  HistoryEntry made;
  made.account = std::move(account);
  // Reads made.account, since the parameter has just been moved from.
  made.taskId = made.account + "_1";
  made.claim.sentAt = at(sentAtSeconds);
  made.claim.taskType = "audittask";
  made.claim.itemId = std::move(itemId);
  made.claim.outcome = outcome;
  // Count and message follow from the outcome: Claimed gives 1 and no message, any other outcome 0
  // and "already taken".
  made.claim.successCount = outcome == claim::ClaimOutcome::Claimed ? 1 : 0;
  made.claim.message = outcome == claim::ClaimOutcome::Claimed ? "" : "already taken";
  made.claim.sinceListReply = std::chrono::microseconds(1500);
  return made;
}

}  // namespace quorvane::backend::testing

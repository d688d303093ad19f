#include "backend/history/claim_history.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "platform/private_files.h"

namespace quorvane::backend {

Result<std::unique_ptr<ClaimHistory>> ClaimHistory::open(
    const std::string& file, std::chrono::days keep, std::chrono::system_clock::time_point now) {
  const auto folder = std::filesystem::path(file).parent_path();
  if (!folder.empty()) {
    if (auto made = makePrivateFolder(folder.string()); !made) {
      return fail(
          ErrorKind::Storage,
          fmt::format("cannot create the folder of the claim history: {}", made.error().message));
    }
  }
  auto writer = HistoryStore::open(file);
  if (!writer) return std::unexpected(writer.error());
  if (auto trimmed = writer->trimBefore(now - keep); !trimmed) {
    return std::unexpected(trimmed.error());
  }
  auto reader = HistoryStore::open(file);
  if (!reader) return std::unexpected(reader.error());
  return std::unique_ptr<ClaimHistory>(new ClaimHistory(std::move(*reader), std::move(*writer)));
}

claim::ClaimRecorder ClaimHistory::recorderFor(std::string account, std::string taskId) {
  return
      [this, account = std::move(account), taskId = std::move(taskId)](claim::ClaimRecord claim) {
        writer_.add(HistoryEntry{0, account, taskId, std::move(claim)});
      };
}

Result<HistoryPage> ClaimHistory::page(const HistoryPageRequest& request) {
  std::lock_guard guard(readMutex_);
  return reader_.page(request);
}

Result<std::vector<HistoryEntry>> ClaimHistory::select(const HistoryFilter& filter) {
  std::lock_guard guard(readMutex_);
  return reader_.select(filter);
}

}  // namespace quorvane::backend

#include "backend/history/claim_history.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/private_files.h"

namespace quorvane::backend {

namespace {

using std::chrono::system_clock;

// The file opened and its old rows deleted; a failure says whether the file is damaged.
std::expected<HistoryStore, StoreFailure> openTrimmed(const std::string& file,
                                                      std::chrono::days keep,
                                                      system_clock::time_point now) {
  auto store = HistoryStore::open(file);
  if (!store) return std::unexpected(std::move(store.error()));
  auto newest = store->newestSentAt();
  if (newest && *newest) {
    // The newest row, not the clock alone, says what is old: one start with the clock years
    // ahead would otherwise delete every row.
    const auto reference = std::min(now, **newest);
    auto trimmed = store->trimBefore(reference - keep);
    if (!trimmed) newest = std::unexpected(std::move(trimmed.error()));
  }
  if (!newest) {
    StoreFailure failure{std::move(newest.error())};
    if (sqlite::fileIsDamaged(file)) failure.problem = StoreProblem::Damaged;
    return std::unexpected(std::move(failure));
  }
  return store;
}

// The UTC time of the start, as a file name may hold it.
std::string fileStamp(system_clock::time_point now) {
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

// Renames a damaged file (with its write-ahead log and index, which belong to it and would
// otherwise be replayed into the new file) to a name of its own; returns that name.
Result<std::string> setAside(const std::string& file, system_clock::time_point now) {
  namespace fs = std::filesystem;
  const std::string stem = fmt::format("{}.damaged-{}", file, fileStamp(now));
  std::string target = stem;
  std::error_code probe;
  for (int n = 2; fs::exists(target, probe) || fs::exists(target + "-wal", probe); ++n) {
    target = fmt::format("{}-{}", stem, n);
  }
  std::error_code failed;
  fs::rename(file, target, failed);
  if (failed) {
    return fail(ErrorKind::Storage,
                fmt::format("the claim history file is damaged and cannot be moved aside: {}",
                            failed.message()));
  }
  for (const char* part : {"-wal", "-shm"}) {
    std::error_code ignored;
    if (fs::exists(file + part, ignored)) fs::rename(file + part, target + part, ignored);
  }
  return target;
}

}  // namespace

std::string ClaimHistory::sideFileOf(const std::string& file) {
  const std::filesystem::path path(file);
  auto side = path;
  side.replace_filename(fmt::format("{}.schema{}{}", path.stem().string(),
                                    HistoryStore::kSchemaVersion, path.extension().string()));
  return side.string();
}

Result<std::unique_ptr<ClaimHistory>> ClaimHistory::open(const std::string& file,
                                                         std::chrono::days keep,
                                                         system_clock::time_point now) {
  const auto folder = std::filesystem::path(file).parent_path();
  if (!folder.empty()) {
    if (auto made = makePrivateFolder(folder.string()); !made) {
      return fail(
          ErrorKind::Storage,
          fmt::format("cannot create the folder of the claim history: {}", made.error().message));
    }
  }
  HistoryFileState state{file, {}, {}};
  auto writer = openTrimmed(state.file, keep, now);
  if (!writer && writer.error().problem == StoreProblem::Newer) {
    state.newerFile = state.file;
    state.file = sideFileOf(file);
    writer = openTrimmed(state.file, keep, now);
  }
  if (!writer && writer.error().problem == StoreProblem::Damaged) {
    auto moved = setAside(state.file, now);
    if (!moved) return std::unexpected(std::move(moved.error()));
    state.damagedFile = std::move(*moved);
    writer = openTrimmed(state.file, keep, now);
  }
  if (!writer) return std::unexpected(Error(std::move(writer.error())));
  auto reader = HistoryStore::open(state.file);
  if (!reader) return std::unexpected(Error(std::move(reader.error())));
  return std::unique_ptr<ClaimHistory>(
      new ClaimHistory(std::move(state), std::move(*reader), std::move(*writer)));
}

claim::ClaimRecorder ClaimHistory::recorderFor(std::string account, std::string taskId) {
  return
      [this, account = std::move(account), taskId = std::move(taskId)](claim::ClaimRecord claim) {
        // Account and task id are copied because the recorder runs once per claim and needs them
        // again; the claim itself can be moved.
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

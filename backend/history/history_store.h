// The claim history on disk: one SQLite file in WAL mode with a schema version.
// One store is one connection; its owner keeps it on one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "backend/history/history_entry.h"
#include "backend/history/sqlite.h"

namespace quorvane::backend {

// Where the history writer's batches go: the store, or a stand-in in tests.
class HistorySink {
 public:
  virtual ~HistorySink() = default;
  // All or nothing.
  virtual Result<void> append(std::span<const HistoryEntry> entries) = 0;
};

// Why a file could not be used, so that its owner can act on it: a damaged file is moved aside
// and a new one started; a newer one is left for the version that wrote it.
enum class StoreProblem { Other, Damaged, Newer };
struct StoreFailure : Error {
  StoreProblem problem = StoreProblem::Other;
};

class HistoryStore final : public HistorySink {
 public:
  // Opens the file, creating it and its schema when missing; refuses a file
  // written by a newer schema rather than guess at its rows.
  static std::expected<HistoryStore, StoreFailure> open(const std::string& path);

  // One transaction.
  Result<void> append(std::span<const HistoryEntry> entries) override;
  // Deletes the rows sent before `cutoff`; returns how many went.
  Result<std::int64_t> trimBefore(std::chrono::system_clock::time_point cutoff);
  // When the newest row was sent; nullopt for an empty history.
  Result<std::optional<std::chrono::system_clock::time_point>> newestSentAt();
  Result<HistoryPage> page(const HistoryPageRequest& request);
  // Every matching row, oldest first: for the export and the figures.
  Result<std::vector<HistoryEntry>> select(const HistoryFilter& filter);

  static constexpr std::int64_t kSchemaVersion = 1;
  static constexpr std::int64_t kMaxPageSize = 500;

 private:
  explicit HistoryStore(sqlite::Connection connection) : db_(std::move(connection)) {}
  std::expected<void, StoreFailure> migrate();

  sqlite::Connection db_;
};

}  // namespace quorvane::backend

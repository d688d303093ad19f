#include "backend/history/history_store.h"

#include <fmt/format.h>

#include <algorithm>

#include "backend/history/history_time.h"

namespace quorvane::backend {

namespace {

using claim::ClaimOutcome;
using std::chrono::system_clock;

// The id column is SQLite's own row number, assigned on insert. Times are stored in milliseconds
// but latencies in microseconds. The statements tolerate existing objects, so running them again
// does no harm.
constexpr const char* kCreateSchema = R"(
CREATE TABLE IF NOT EXISTS claims(
  id INTEGER PRIMARY KEY,
  sent_at_ms INTEGER NOT NULL,
  account TEXT NOT NULL,
  task_id TEXT NOT NULL,
  task_type TEXT NOT NULL,
  item_id TEXT NOT NULL,
  item_name TEXT NOT NULL,
  stage TEXT NOT NULL,
  subject TEXT NOT NULL,
  publish_time TEXT NOT NULL,
  outcome INTEGER NOT NULL,
  success_count INTEGER NOT NULL,
  message TEXT NOT NULL,
  latency_us INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS claims_by_time ON claims(sent_at_ms);
CREATE INDEX IF NOT EXISTS claims_by_account ON claims(account, sent_at_ms);
)";

// readEntry reads these columns by position, so a column added or moved here must be changed there
// too.
constexpr const char* kColumns =
    "id, sent_at_ms, account, task_id, task_type, item_id, item_name, stage, subject, "
    "publish_time, outcome, success_count, message, latency_us";

// Stored as small numbers so that a renamed outcome never strands old rows.
std::int64_t outcomeCode(ClaimOutcome outcome) {
  switch (outcome) {
    case ClaimOutcome::Claimed:
      return 0;
    case ClaimOutcome::Refused:
      return 1;
    case ClaimOutcome::Failed:
      return 2;
  }
  return 2;
}

// Must mirror outcomeCode. A code it does not know reads as Failed instead of making the row
// unreadable.
ClaimOutcome outcomeFromCode(std::int64_t code) {
  if (code == 0) return ClaimOutcome::Claimed;
  if (code == 1) return ClaimOutcome::Refused;
  return ClaimOutcome::Failed;
}

HistoryEntry readEntry(const sqlite::Statement& row) {
  HistoryEntry entry;
  entry.id = row.integer(0);
  entry.claim.sentAt = timeFromMillis(row.integer(1));
  entry.account = row.text(2);
  entry.taskId = row.text(3);
  entry.claim.taskType = row.text(4);
  entry.claim.itemId = row.text(5);
  entry.claim.itemName = row.text(6);
  entry.claim.stage = row.text(7);
  entry.claim.subject = row.text(8);
  entry.claim.publishTime = row.text(9);
  entry.claim.outcome = outcomeFromCode(row.integer(10));
  entry.claim.successCount = row.integer(11);
  entry.claim.message = row.text(12);
  entry.claim.sinceListReply = std::chrono::microseconds(row.integer(13));
  return entry;
}

// The WHERE clause for a filter; its parameters are bound by bindFilter in the same order.
std::string whereClause(const HistoryFilter& filter) {
  // The constant true condition lets each later one start with AND. Only placeholders enter the
  // text; the values are bound. With from and account set, the clause ends in "AND sent_at_ms >= ?
  // AND account = ?".
  std::string clause = " WHERE 1";
  if (filter.from) clause += " AND sent_at_ms >= ?";
  if (filter.to) clause += " AND sent_at_ms < ?";
  if (!filter.account.empty()) clause += " AND account = ?";
  if (filter.outcome) clause += " AND outcome = ?";
  return clause;
}

int bindFilter(sqlite::Statement& statement, const HistoryFilter& filter) {
  int index = 1;
  if (filter.from) statement.bind(index++, millisOf(*filter.from));
  if (filter.to) statement.bind(index++, millisOf(*filter.to));
  if (!filter.account.empty()) statement.bind(index++, std::string_view(filter.account));
  if (filter.outcome) statement.bind(index++, outcomeCode(*filter.outcome));
  return index;
}

}  // namespace

std::expected<HistoryStore, StoreFailure> HistoryStore::open(const std::string& path) {
  auto connection = sqlite::Connection::open(path);
  if (!connection) return std::unexpected(StoreFailure{connection.error()});
  HistoryStore store(std::move(*connection));
  if (auto ready = store.migrate(); !ready) {
    StoreFailure failure = std::move(ready.error());
    if (failure.problem == StoreProblem::Other && sqlite::fileIsDamaged(path)) {
      failure.problem = StoreProblem::Damaged;
    }
    return std::unexpected(std::move(failure));
  }
  return store;
}

std::expected<void, StoreFailure> HistoryStore::migrate() {
  std::int64_t found = 0;
  {
    // Finished before anything else runs: an open read would hold a transaction.
    auto version = db_.prepare("PRAGMA user_version");
    if (!version) return std::unexpected(StoreFailure{version.error()});
    auto row = version->step();
    if (!row) return std::unexpected(StoreFailure{row.error()});
    if (*row) found = version->integer(0);
  }
  if (found > kSchemaVersion) {
    return std::unexpected(StoreFailure{
        {fmt::format("claim history: the file was written by a newer version (schema {})", found),
         ErrorKind::Storage},
        StoreProblem::Newer});
  }
  const auto failed = [](Error error) { return std::unexpected(StoreFailure{std::move(error)}); };
  // WAL lets the page read the history while the engine's rows are written.
  if (auto wal = db_.execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"); !wal) {
    return failed(wal.error());
  }
  if (found == kSchemaVersion) return {};
  if (auto began = db_.execute("BEGIN IMMEDIATE"); !began) return failed(began.error());
  auto created = db_.execute(kCreateSchema);
  if (created) created = db_.execute(fmt::format("PRAGMA user_version={}", kSchemaVersion).c_str());
  if (!created) {
    (void)db_.execute("ROLLBACK");
    return failed(created.error());
  }
  if (auto committed = db_.execute("COMMIT"); !committed) return failed(committed.error());
  return {};
}

Result<void> HistoryStore::append(std::span<const HistoryEntry> entries) {
  if (entries.empty()) return {};
  auto insert = db_.prepare(
      "INSERT INTO claims(sent_at_ms, account, task_id, task_type, item_id, item_name, stage, "
      "subject, publish_time, outcome, success_count, message, latency_us) "
      "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
  if (!insert) return std::unexpected(insert.error());
  if (auto began = db_.execute("BEGIN IMMEDIATE"); !began) return began;
  for (const HistoryEntry& entry : entries) {
    const claim::ClaimRecord& claim = entry.claim;
    insert->bind(1, millisOf(claim.sentAt))
        .bind(2, std::string_view(entry.account))
        .bind(3, std::string_view(entry.taskId))
        .bind(4, std::string_view(claim.taskType))
        .bind(5, std::string_view(claim.itemId))
        .bind(6, std::string_view(claim.itemName))
        .bind(7, std::string_view(claim.stage))
        .bind(8, std::string_view(claim.subject))
        .bind(9, std::string_view(claim.publishTime))
        .bind(10, outcomeCode(claim.outcome))
        .bind(11, claim.successCount)
        .bind(12, std::string_view(claim.message))
        .bind(13, static_cast<std::int64_t>(claim.sinceListReply.count()));
    auto done = insert->step();
    insert->reset();
    if (!done) {
      (void)db_.execute("ROLLBACK");
      return std::unexpected(done.error());
    }
  }
  if (auto committed = db_.execute("COMMIT"); !committed) {
    (void)db_.execute("ROLLBACK");
    return committed;
  }
  return {};
}

Result<std::int64_t> HistoryStore::trimBefore(system_clock::time_point cutoff) {
  auto trim = db_.prepare("DELETE FROM claims WHERE sent_at_ms < ?");
  if (!trim) return std::unexpected(trim.error());
  trim->bind(1, millisOf(cutoff));
  if (auto done = trim->step(); !done) return std::unexpected(done.error());
  return db_.changes();
}

Result<std::optional<system_clock::time_point>> HistoryStore::newestSentAt() {
  auto newest = db_.prepare("SELECT sent_at_ms FROM claims ORDER BY sent_at_ms DESC LIMIT 1");
  if (!newest) return std::unexpected(newest.error());
  auto row = newest->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  return timeFromMillis(newest->integer(0));
}

Result<HistoryPage> HistoryStore::page(const HistoryPageRequest& request) {
  const std::string where = whereClause(request.filter);
  HistoryPage page;
  auto count = db_.prepare("SELECT count(*) FROM claims" + where);
  if (!count) return std::unexpected(count.error());
  bindFilter(*count, request.filter);
  // Only an error is checked, since count(*) yields one row even when nothing matches.
  if (auto row = count->step(); !row) return std::unexpected(row.error());
  page.total = count->integer(0);

  // Rows sent in the same millisecond are ordered by id, which keeps their order fixed from one
  // page to the next.
  auto rows =
      db_.prepare(fmt::format("SELECT {} FROM claims{} ORDER BY sent_at_ms DESC, id DESC "
                              "LIMIT ? OFFSET ?",
                              kColumns, where));
  if (!rows) return std::unexpected(rows.error());
  const int next = bindFilter(*rows, request.filter);
  // A limit of 1000 becomes 500 and a negative one 0, which gives an empty page with its total.
  // Without the clamp, SQLite would take a negative LIMIT as no limit at all.
  rows->bind(next, std::clamp<std::int64_t>(request.limit, 0, kMaxPageSize));
  rows->bind(next + 1, std::max<std::int64_t>(0, request.offset));
  for (;;) {
    auto row = rows->step();
    if (!row) return std::unexpected(row.error());
    // step reports three outcomes: an error, a row, or false once the rows have run out.
    if (!*row) break;
    page.entries.push_back(readEntry(*rows));
  }
  return page;
}

Result<std::vector<HistoryEntry>> HistoryStore::select(const HistoryFilter& filter) {
  // No LIMIT applies, so the whole match is held in memory. Ties within a millisecond follow the
  // id, the exact reverse of the order in page.
  auto rows = db_.prepare(fmt::format("SELECT {} FROM claims{} ORDER BY sent_at_ms, id", kColumns,
                                      whereClause(filter)));
  if (!rows) return std::unexpected(rows.error());
  bindFilter(*rows, filter);
  std::vector<HistoryEntry> entries;
  for (;;) {
    auto row = rows->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    entries.push_back(readEntry(*rows));
  }
  return entries;
}

}  // namespace quorvane::backend

#include "backend/history/sqlite.h"

#include <fmt/format.h>

#include "platform/private_files.h"

namespace quorvane::backend::sqlite {

Result<Connection> Connection::open(const std::string& path) {
  // SQLite would make the file readable by everyone the umask lets in, and its
  // -wal and -shm after it: the file is made owner-only before SQLite sees it.
  if (auto made = makePrivateFile(path); !made) {
    return fail(ErrorKind::Storage, "cannot open the claim history: " + made.error().message);
  }
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  const int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  Connection connection(db);  // closes even a handle whose open failed
  if (code != SQLITE_OK) {
    return fail(ErrorKind::Storage,
                fmt::format("cannot open the claim history: {}",
                            db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
  }
  // A writer and a reader may meet on the same file; wait briefly instead of failing.
  sqlite3_busy_timeout(db, 2000);
  return connection;
}

// SQLite keeps only the latest error of a connection, so call this straight after the failing
// call.
Error Connection::failure(std::string_view doing) const {
  return Error{fmt::format("claim history: {}: {}", doing, sqlite3_errmsg(db_.get())),
               ErrorKind::Storage};
}

Result<void> Connection::execute(const char* sql) {
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(failure("cannot run a statement"));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  // The length is passed along, so the view need not end in a null character.
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &statement,
                         nullptr) != SQLITE_OK) {
    return std::unexpected(failure("cannot prepare a statement"));
  }
  return Statement(statement);
}

// Parameter indexes start at 1, while the column indexes used for reading start at 0.
Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_.get(), index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end before the statement runs.
  sqlite3_bind_text64(statement_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT,
                      SQLITE_UTF8);
  return *this;
}

Statement& Statement::bindNull(int index) {
  sqlite3_bind_null(statement_.get(), index);
  return *this;
}

Result<bool> Statement::step() {
  const int code = sqlite3_step(statement_.get());
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  sqlite3* db = sqlite3_db_handle(statement_.get());
  return fail(ErrorKind::Storage, fmt::format("claim history: {}", sqlite3_errmsg(db)));
}

void Statement::reset() {
  sqlite3_reset(statement_.get());
  // Resetting alone keeps the old bindings; once cleared, a parameter not bound again reads as
  // NULL.
  sqlite3_clear_bindings(statement_.get());
}

// NULL reads as an empty string. The text is fetched before its size because that call may convert
// the value, and the byte count must describe the converted form.
std::string Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(statement_.get(), column);
  if (bytes == nullptr) return {};
  return {reinterpret_cast<const char*>(bytes),
          static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column))};
}

namespace {
bool isDamage(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}
}  // namespace

bool fileIsDamaged(const std::string& path) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  const std::unique_ptr<sqlite3, ConnectionCloser> db(raw);
  if (opened != SQLITE_OK) return isDamage(opened);
  sqlite3_busy_timeout(raw, 2000);
  sqlite3_stmt* rawCheck = nullptr;
  const int prepared = sqlite3_prepare_v2(raw, "PRAGMA quick_check(1)", -1, &rawCheck, nullptr);
  const std::unique_ptr<sqlite3_stmt, StatementFinalizer> check(rawCheck);
  if (prepared != SQLITE_OK) return isDamage(prepared);
  const int stepped = sqlite3_step(rawCheck);
  if (stepped != SQLITE_ROW) return isDamage(stepped);
  const auto* verdict = sqlite3_column_text(rawCheck, 0);
  return verdict == nullptr || std::string_view(reinterpret_cast<const char*>(verdict)) != "ok";
}

}  // namespace quorvane::backend::sqlite

// A thin owner of SQLite connections and statements: errors as values, and
// nothing left open when an owner goes.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"

namespace quorvane::backend::sqlite {

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

class Statement;

class Connection {
 public:
  // Opens (creating when missing) the database file for reading and writing.
  static Result<Connection> open(const std::string& path);

  Result<void> execute(const char* sql);
  Result<Statement> prepare(std::string_view sql);
  std::int64_t changes() const { return sqlite3_changes64(db_.get()); }
  Error failure(std::string_view doing) const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, ConnectionCloser> db_;
};

class Statement {
 public:
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view value);
  Statement& bindNull(int index);
  // True while a row is ready to read; false once the statement is done.
  Result<bool> step();
  // Ready to run again with new bindings.
  void reset();

  std::int64_t integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }
  std::string text(int column) const;

 private:
  friend class Connection;
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> statement_;
};

// Whether the file at `path` is not a database, or one whose pages SQLite finds broken; a file
// that is only locked, unreadable or missing is not damaged.
bool fileIsDamaged(const std::string& path);

}  // namespace quorvane::backend::sqlite

// One SQLite connection with a small cache of prepared statements looked up by their SQL text.
//
// SQLite's header stays out of this one: the ledger's header includes it, and the ledger is included widely.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace duru::trader {

// A cached prepared statement in use: bound, stepped, and reset with its bindings cleared when dropped, so
// the next user finds it fresh. Errors carry SQLite's message.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  Status bind_text(int index, std::string_view text);
  Status bind_int64(int index, std::int64_t value);
  Status bind_blob(int index, const std::vector<unsigned char>& bytes);
  // True when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps a statement that returns no rows.
  Status run();

  std::string column_text(int index) const;
  std::int64_t column_int64(int index) const;
  std::vector<unsigned char> column_blob(int index) const;

 private:
  Status check(int code) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class SqliteConnection {
 public:
  static constexpr std::size_t kCachedStatements = 16;

  // Opens `path` with SQLite's open flags; the connection is closed again when opening fails.
  static Result<std::unique_ptr<SqliteConnection>> open(const std::string& path, int flags);
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  ~SqliteConnection();

  Status set_busy_timeout(int milliseconds);
  // Runs a script of statements that return no rows.
  Status exec(const std::string& sql);
  // The cached statement for `sql`, prepared on first use.
  Result<Statement> prepare(std::string_view sql);
  // The row id of the last insert on this connection.
  std::int64_t last_insert_rowid() const;
  // Rows changed by the last statement.
  int changes() const;
  // True while a transaction is open.
  bool in_transaction() const;

 private:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}

  struct Cached {
    std::string sql;
    sqlite3_stmt* stmt;
    std::uint64_t last_use;
  };

  sqlite3* db_;
  std::vector<Cached> cache_;
  std::uint64_t uses_ = 0;
};

}  // namespace duru::trader

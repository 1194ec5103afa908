// SQLite calls behind the connection and statement wrappers.
#include "ledger/sqlite_connection.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <climits>

namespace duru::trader {

namespace {

// Wraps SQLite's C calls so that failures come back as errors carrying SQLite's message. The
// connection owns the compiled statements in its cache and lends them out as Statement objects,
// which callers bind, step and read, and which reset themselves when dropped. The message is the
// connection's latest, so it has to be taken right after the failing call.
EngineError sqlite_error(sqlite3* db) { return EngineError(sqlite3_errmsg(db)); }

}  // namespace

// A moved-from Statement holds null and does nothing here. The handle is reset and not finalized,
// because the connection's cache owns it.
Statement::~Statement() {
  if (stmt_ != nullptr) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

Status Statement::check(int code) const {
  if (code == SQLITE_OK) return {};
  return sqlite_error(db_);
}

Status Statement::bind_text(int index, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return EngineError("text too large for the ledger");
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's buffer may go away
  // before the statement is stepped.
  return check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

Status Statement::bind_int64(int index, std::int64_t value) {
  return check(sqlite3_bind_int64(stmt_, index, value));
}

Status Statement::bind_blob(int index, const std::vector<unsigned char>& bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return EngineError("blob too large for the ledger");
  return check(sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
}

Result<bool> Statement::step() {
  const int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return sqlite_error(db_);
}

// One step completes an insert or update. A row, if one came, would be ignored.
Status Statement::run() {
  DURU_TRY_ASSIGN(const bool row, step());
  (void)row;
  return {};
}

std::string Statement::column_text(int index) const {
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  // Asked for after the text call, which may convert the value, so the size matches the converted
  // bytes. Using it keeps embedded NULs; an SQL NULL becomes an empty string.
  const int size = sqlite3_column_bytes(stmt_, index);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }

std::vector<unsigned char> Statement::column_blob(int index) const {
  const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  if (bytes == nullptr) return {};
  return std::vector<unsigned char>(bytes, bytes + size);
}

Result<std::unique_ptr<SqliteConnection>> SqliteConnection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (code != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. It holds the message and must
    // still be closed, in that order; with no handle, the code alone gives the text.
    EngineError error(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code));
    sqlite3_close(db);
    return error;
  }
  return std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
}

SqliteConnection::~SqliteConnection() {
  // sqlite3_close refuses to close a connection with unfinalized statements, so the cache goes
  // first.
  for (Cached& c : cache_) sqlite3_finalize(c.stmt);
  sqlite3_close(db_);
}

Status SqliteConnection::set_busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

Status SqliteConnection::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return {};
  EngineError error(message != nullptr ? message : sqlite3_errmsg(db_));
  sqlite3_free(message);
  return error;
}

Result<Statement> SqliteConnection::prepare(std::string_view sql) {
  // A counter serves as the clock for the cache: a higher last_use means more recently asked for.
  ++uses_;
  for (Cached& c : cache_) {
    if (c.sql == sql) {
      c.last_use = uses_;
      // The handle is shared with the cache, so a caller must drop one Statement before preparing
      // the same SQL again.
      return Statement(db_, c.stmt);
    }
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    return sqlite_error(db_);
  }
  // Eviction comes after a successful compile, so bad SQL costs no cached entry. With 16 held, a
  // 17th text finalizes the least recently requested one, which must not be in use then.
  if (cache_.size() >= kCachedStatements) {
    auto oldest = std::min_element(cache_.begin(), cache_.end(),
                                   [](const Cached& a, const Cached& b) { return a.last_use < b.last_use; });
    sqlite3_finalize(oldest->stmt);
    cache_.erase(oldest);
  }
  cache_.push_back({std::string(sql), stmt, uses_});
  return Statement(db_, stmt);
}

std::int64_t SqliteConnection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int SqliteConnection::changes() const { return sqlite3_changes(db_); }

// SQLite turns autocommit off at BEGIN and on again at the end, including when it rolls back by
// itself after an error.
bool SqliteConnection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

}  // namespace duru::trader

// Symbol lock operations over the ledger's connection.
#include "ledger/symbol_locks.hpp"

#include "ledger/ledger.hpp"

namespace duru::trader {

namespace {

// Keeps the locks table, where a row ties one account, market and symbol to an instance. The
// public functions do their SQL in a callback given to ledger.locked, on the connection it hands
// in. Reading, releasing and counting take a single statement each, while acquiring runs several
// inside one transaction. The look-up by target serves both the public query and the acquisition,
// which relies on it before and after its insert.
constexpr const char* kSelectOwner = "SELECT instance FROM locks WHERE account=?1 AND market=?2 AND symbol=?3";
// A row that would break a uniqueness rule is skipped without an error, so a successful run does
// not prove that the lock was taken. The values are positional and must follow the table's column
// order.
constexpr const char* kInsertLock = "INSERT OR IGNORE INTO locks VALUES(?1,?2,?3,?4)";
constexpr const char* kDeleteLocks = "DELETE FROM locks WHERE instance=?1";
constexpr const char* kCountLocks = "SELECT COUNT(*) FROM locks WHERE account=?1";

Result<std::optional<std::string>> owner_of(SqliteConnection& db, const std::string& account,
                                            const std::string& market, const std::string& symbol) {
  DURU_TRY_ASSIGN(Statement statement, db.prepare(kSelectOwner));
  DURU_TRY(statement.bind_text(1, account));
  DURU_TRY(statement.bind_text(2, market));
  DURU_TRY(statement.bind_text(3, symbol));
  DURU_TRY_ASSIGN(const bool row, statement.step());
  if (!row) return std::optional<std::string>();
  return std::optional<std::string>(statement.column_text(0));
}

// The look-up, insert and second look-up of an acquisition, inside its transaction.
Status acquire_steps(Ledger& ledger, SqliteConnection& db, const std::string& account, const std::string& market,
                     const std::string& symbol, const std::string& instance) {
  DURU_TRY_ASSIGN(const std::optional<std::string> owner, owner_of(db, account, market, symbol));
  // An instance that already owns the target passes on: its insert is ignored and the second
  // look-up confirms it.
  if (owner && *owner != instance) return EngineError("account/market/symbol already owned by another instance");
  {
    DURU_TRY_ASSIGN(Statement insert, db.prepare(kInsertLock));
    DURU_TRY(insert.bind_text(1, account));
    DURU_TRY(insert.bind_text(2, market));
    DURU_TRY(insert.bind_text(3, symbol));
    DURU_TRY(insert.bind_text(4, instance));
    DURU_TRY(insert.run());
  }
  // An error returned here comes while the new row is uncommitted, so the caller's rollback
  // removes it.
  DURU_TRY(ledger.fault_point("locks.after-insert"));
  // If A holds one symbol and asks for a free one, the insert is ignored and this finds no owner;
  // an empty optional differs from any instance text, so A is refused.
  DURU_TRY_ASSIGN(const std::optional<std::string> now, owner_of(db, account, market, symbol));
  // No row: the instance's lock on another target kept the insert out (the instance column is unique).
  if (now != instance) return EngineError("instance already owns a different account/market/symbol lock");
  return {};
}

}  // namespace

Result<std::optional<std::string>> get_symbol_lock_owner(Ledger& ledger, const std::string& account,
                                                         const std::string& market, const std::string& symbol) {
  return ledger.locked([&](SqliteConnection& db) { return owner_of(db, account, market, symbol); });
}

Status acquire_symbol_lock(Ledger& ledger, const std::string& account, const std::string& market,
                           const std::string& symbol, const std::string& instance) {
  return ledger.locked([&](SqliteConnection& db) -> Status {
    // One transaction, so that a failure after the insert leaves no row behind.
    DURU_TRY(db.exec("BEGIN DEFERRED"));
    // The result is kept rather than returned at once, because a failure must still reach the
    // rollback below.
    Status acquired = acquire_steps(ledger, db, account, market, symbol, instance);
    if (acquired) acquired = db.exec("COMMIT");
    // A failed COMMIT lands here too. SQLite may already have ended the transaction itself after
    // some errors, hence the test; the rollback's own result is dropped so that the first error is
    // the one reported.
    if (!acquired && db.in_transaction()) (void)db.exec("ROLLBACK");
    return acquired;
  });
}

Status release_symbol_locks(Ledger& ledger, const std::string& instance) {
  return ledger.locked([&](SqliteConnection& db) -> Status {
    DURU_TRY_ASSIGN(Statement statement, db.prepare(kDeleteLocks));
    DURU_TRY(statement.bind_text(1, instance));
    return statement.run();
  });
}

Result<bool> account_has_locks(Ledger& ledger, const std::string& account) {
  return ledger.locked([&](SqliteConnection& db) -> Result<bool> {
    DURU_TRY_ASSIGN(Statement statement, db.prepare(kCountLocks));
    DURU_TRY(statement.bind_text(1, account));
    DURU_TRY_ASSIGN(const bool row, statement.step());
    // COUNT(*) yields a row even when nothing matches, so the number decides, not the row.
    return row && statement.column_int64(0) > 0;
  });
}

}  // namespace duru::trader

// Record and event operations over the ledger's connection.
#include "ledger/records.hpp"

#include <chrono>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "common/json_reading.hpp"
#include "ledger/fill_replay_checkpoints.hpp"
#include "ledger/ledger.hpp"

namespace duru::trader {

namespace {

// The kind whose records the fill replays' checkpoints stand for.
constexpr std::string_view kReplayedFillsKind = "fills";
// The statements are constants because the connection caches prepared statements by their SQL
// text, so each is compiled once and then reused while it stays in the cache.
constexpr const char* kSelectRecord = "SELECT value FROM records WHERE kind=?1 AND id=?2";
// The conflict clause turns a second write to the same (kind, id) into an update of the value
// alone.
constexpr const char* kPutRecord =
    "INSERT INTO records VALUES(?1,?2,?3) ON CONFLICT(kind,id) DO UPDATE SET value=excluded.value";
constexpr const char* kListRecords = "SELECT value FROM records WHERE kind=?1 ORDER BY id";
// An existing (kind, id) makes this a no-op with 0 changed rows instead of an error; callers read
// that count to learn whether the record was new.
constexpr const char* kInsertRecordOnce = "INSERT OR IGNORE INTO records VALUES(?1,?2,?3)";
constexpr const char* kInsertEvent = "INSERT INTO events(time,kind,value) VALUES(?1,?2,?3)";
// The comparison is strict, so handing back the last seq seen does not repeat that event. LIMIT
// bounds how long one read holds the ledger.
constexpr const char* kEventsAfter = "SELECT seq,time,kind,value FROM events WHERE seq>?1 ORDER BY seq LIMIT 200";

// Wall-clock time can step backwards, which is why readers order events by seq and not by this
// value.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Runs one of the record-writing statements; the rows it changed.
Result<int> write_record(SqliteConnection& db, const char* sql, const std::string& kind, const std::string& id,
                         const std::string& text) {
  DURU_TRY_ASSIGN(Statement statement, db.prepare(sql));
  DURU_TRY(statement.bind_text(1, kind));
  DURU_TRY(statement.bind_text(2, id));
  DURU_TRY(statement.bind_text(3, text));
  DURU_TRY(statement.run());
  // Must be read before another write on the connection, because SQLite keeps only the latest
  // count. The callers run inside Ledger::locked, with no other statement in between.
  return db.changes();
}

Result<std::int64_t> insert_event(SqliteConnection& db, const std::string& kind, const std::string& text) {
  DURU_TRY_ASSIGN(Statement statement, db.prepare(kInsertEvent));
  DURU_TRY(statement.bind_int64(1, now_ms()));
  DURU_TRY(statement.bind_text(2, kind));
  DURU_TRY(statement.bind_text(3, text));
  DURU_TRY(statement.run());
  // The row id belongs to the connection and not to the statement, so it too has to be fetched
  // before the next insert.
  return db.last_insert_rowid();
}

// The steps of insert_records_with_event inside its open transaction; false when the main record existed. An
// empty event kind appends no event.
Result<bool> write_with_event(Ledger& ledger, SqliteConnection& db, const std::string& kind, const std::string& id,
                              const std::string& text, const std::vector<CompanionRecord>& companions,
                              const std::string& event_kind) {
  DURU_TRY_ASSIGN(const int inserted, write_record(db, kInsertRecordOnce, kind, id, text));
  // Leaving before the companions and the event are touched is what makes a repeated call
  // harmless: a second insert of the same id cannot replace companions or log the event twice.
  if (inserted == 0) return false;
  // The fault points mark the boundaries between steps. An error from any of them takes the same
  // path as a failed write, and the caller rolls back.
  DURU_TRY(ledger.fault_point("records.after-main"));
  for (const CompanionRecord& companion : companions) {
    // A companion is written with replace semantics, so it may overwrite a fill that a replay
    // checkpoint already covers. The checkpoints are dropped before the write; if the transaction
    // is later rolled back, they stay dropped although the fills did not change.
    if (companion.kind == kReplayedFillsKind) ledger.fill_checkpoints().forget_all();
    DURU_TRY_ASSIGN(const int changed,
                    write_record(db, kPutRecord, companion.kind, companion.id, canonical_json(*companion.value)));
    (void)changed;
  }
  DURU_TRY(ledger.fault_point("records.after-companions"));
  if (!event_kind.empty()) {
    // The event carries the same canonical text as the main record, so the two cannot differ.
    DURU_TRY_ASSIGN(const std::int64_t seq, insert_event(db, event_kind, text));
    (void)seq;
  }
  DURU_TRY(ledger.fault_point("records.before-commit"));
  return true;
}

// insert_records_with_event and insert_records: one transaction over write_with_event.
Result<bool> insert_in_transaction(Ledger& ledger, const std::string& kind, const std::string& id,
                                   const nlohmann::json& value, const std::vector<CompanionRecord>& companions,
                                   const std::string& event_kind) {
  // Serialised before the lock is taken, which keeps that work out of the locked section. The
  // companions are serialised inside it, one by one.
  const std::string text = canonical_json(value);
  return ledger.locked([&](SqliteConnection& db) -> Result<bool> {
    // A deferred transaction takes no database lock until its first statement, here the insert of
    // the main record. If BEGIN itself fails, there is nothing to roll back.
    DURU_TRY(db.exec("BEGIN DEFERRED"));
    Result<bool> written = write_with_event(ledger, db, kind, id, text, companions, event_kind);
    // Two cases share this branch: an error, and a successful false for a main record that already
    // existed. Both must end the open transaction, or the next BEGIN on this connection would
    // fail.
    if (!written || !*written) {
      // A refused main record or a failed step: nothing of the transaction stays. The rollback's own
      // failure would add nothing to the error already in hand.
      if (db.in_transaction()) (void)db.exec("ROLLBACK");
      return written;
    }
    // COMMIT can fail, for example when the database is busy, and leave the transaction open.
    // SQLite can also have rolled it back by itself, in which case another ROLLBACK would be an
    // error, hence the in_transaction check below.
    Status committed = db.exec("COMMIT");
    if (!committed) {
      if (db.in_transaction()) (void)db.exec("ROLLBACK");
      return committed.error();
    }
    return true;
  });
}

}  // namespace

// Three outcomes: an error, an empty optional for no such record, or the parsed value. Only the
// raw text is copied out under the lock.
Result<std::optional<nlohmann::json>> get_record(Ledger& ledger, const std::string& kind, const std::string& id) {
  DURU_TRY_ASSIGN(std::optional<std::string> text,
                  ledger.locked([&](SqliteConnection& db) -> Result<std::optional<std::string>> {
                    DURU_TRY_ASSIGN(Statement statement, db.prepare(kSelectRecord));
                    DURU_TRY(statement.bind_text(1, kind));
                    DURU_TRY(statement.bind_text(2, id));
                    DURU_TRY_ASSIGN(const bool row, statement.step());
                    if (!row) return std::optional<std::string>();
                    return std::optional<std::string>(statement.column_text(0));
                  }));
  if (!text) return std::optional<nlohmann::json>();
  // Parsed after the lock is released.
  DURU_TRY_ASSIGN(nlohmann::json value, read_json_text(*text));
  return std::optional<nlohmann::json>(std::move(value));
}

Status put_record(Ledger& ledger, const std::string& kind, const std::string& id, const nlohmann::json& value) {
  // A failure here leaves the stored record as it was, as a kill before the write would.
  DURU_TRY(ledger.fault_point("records.before-put"));
  // Serialised outside the lock, so the locked section holds just the checkpoint reset and the
  // write.
  const std::string text = canonical_json(value);
  return ledger.locked([&](SqliteConnection& db) -> Status {
    // The write may replace a fill that replays have gone past.
    if (kind == kReplayedFillsKind) ledger.fill_checkpoints().forget_all();
    // An insert and a replacement are both success here, so the row count is not needed.
    DURU_TRY_ASSIGN(const int changed, write_record(db, kPutRecord, kind, id, text));
    (void)changed;
    return {};
  });
}

// Reads and parses each row while holding the lock, so a long list keeps other ledger users
// waiting. One text that does not parse fails the whole call, and the values gathered so far are
// discarded.
Result<std::vector<nlohmann::json>> list_records(Ledger& ledger, const std::string& kind) {
  return ledger.locked([&](SqliteConnection& db) -> Result<std::vector<nlohmann::json>> {
    DURU_TRY_ASSIGN(Statement statement, db.prepare(kListRecords));
    DURU_TRY(statement.bind_text(1, kind));
    std::vector<nlohmann::json> values;
    for (;;) {
      DURU_TRY_ASSIGN(const bool row, statement.step());
      if (!row) break;
      DURU_TRY_ASSIGN(nlohmann::json value, read_json_text(statement.column_text(0)));
      values.push_back(std::move(value));
    }
    return values;
  });
}

// A single statement needs no explicit transaction: SQLite checks for the key and inserts in one
// atomic step, so two callers racing on the same id cannot both get true.
Result<bool> insert_record_once(Ledger& ledger, const std::string& kind, const std::string& id,
                                const nlohmann::json& value) {
  const std::string text = canonical_json(value);
  return ledger.locked([&](SqliteConnection& db) -> Result<bool> {
    DURU_TRY_ASSIGN(const int changed, write_record(db, kInsertRecordOnce, kind, id, text));
    return changed == 1;
  });
}

Result<bool> insert_records_with_event(Ledger& ledger, const std::string& kind, const std::string& id,
                                       const nlohmann::json& value, const std::vector<CompanionRecord>& companions,
                                       const std::string& event_kind) {
  return insert_in_transaction(ledger, kind, id, value, companions, event_kind);
}

Result<bool> insert_records(Ledger& ledger, const std::string& kind, const std::string& id,
                            const nlohmann::json& value, const std::vector<CompanionRecord>& companions) {
  // The empty event kind is the signal for write_with_event to skip the event, so
  // insert_records_with_event called with an empty kind behaves the same way.
  return insert_in_transaction(ledger, kind, id, value, companions, std::string());
}

Result<std::int64_t> append_event(Ledger& ledger, const std::string& kind, const nlohmann::json& value) {
  const std::string text = canonical_json(value);
  return ledger.locked([&](SqliteConnection& db) { return insert_event(db, kind, text); });
}

// A reader follows the log by passing each returned cursor into the next call. With cursor 40 and
// stored events 41 and 43, it gets both and cursor 43; the next call returns no events and cursor
// 43 again.
Result<nlohmann::json> events_after(Ledger& ledger, std::int64_t cursor) {
  return ledger.locked([&](SqliteConnection& db) -> Result<nlohmann::json> {
    DURU_TRY_ASSIGN(Statement statement, db.prepare(kEventsAfter));
    DURU_TRY(statement.bind_int64(1, cursor));
    nlohmann::json events = nlohmann::json::array();
    // Starting from the given cursor keeps the reader's place when no row comes back.
    std::int64_t last = cursor;
    for (;;) {
      DURU_TRY_ASSIGN(const bool row, statement.step());
      if (!row) break;
      // An unreadable event fails the call before the cursor moves, so the reader cannot step past
      // it unnoticed.
      DURU_TRY_ASSIGN(nlohmann::json data, read_json_text(statement.column_text(3)));
      last = statement.column_int64(0);
      events.push_back(nlohmann::json{{"data", std::move(data)},
                                      {"kind", statement.column_text(2)},
                                      {"seq", last},
                                      {"time", statement.column_int64(1)}});
    }
    return nlohmann::json{{"cursor", last}, {"events", std::move(events)}};
  });
}

}  // namespace duru::trader

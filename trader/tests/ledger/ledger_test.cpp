// The ledger file: opening, records and events, symbol locks, and what failures leave behind.
#include "ledger/ledger.hpp"

#include <sys/stat.h>

#include <chrono>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"
#include "test_ledger.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Drives the ledger's free functions against a real SQLite file in a scratch directory and checks
// both the returned values and the rows left on disk. The fixture opens a ledger before each test,
// and RawDatabase adds a second connection to the same file to read stored text, damage it, plant
// a trigger or hold the write lock. Fault hooks make an operation fail at a named point inside its
// work, which shows whether earlier steps are undone. A hook stays in force until it is replaced
// or cleared, so tests clear it before expecting normal results.
int mode_of(const std::string& path) {
  struct stat st {};
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // non-void function. If stat fails, the zeroed struct yields mode 0.
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return static_cast<int>(st.st_mode & 0777);
}

// Flattens an outcome to text, so one comparison covers success ("ok") and the exact error
// message.
std::string error_of(const Status& s) { return s ? "ok" : s.error().to_string(); }
template <class T>
std::string error_of(const Result<T>& r) {
  return r ? "ok" : r.error().to_string();
}

class LedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two levels below the scratch directory, so the mode of the parent can be checked as well as
    // that of the data directory.
    dir_ = scratch_dir("ledger") + "/parent/data";
    ledger_ = open_test_ledger(dir_);
    // A fatal failure in SetUp makes the framework skip the test body, so the tests may
    // dereference ledger_ unchecked.
    ASSERT_NE(ledger_, nullptr);
  }
  std::string file() const { return dir_ + "/ledger.sqlite3"; }

  std::string dir_;
  std::shared_ptr<Ledger> ledger_;
};

TEST_F(LedgerTest, CreatesAPrivateFileWithTheFourTablesAndKeepsRowsOnReopening) {
  // Pins the size of the schema batch: an edit that changes its length fails here even if the
  // resulting tables look alike.
  EXPECT_EQ(ledger_schema_batch().size(), 636U);
  EXPECT_EQ(mode_of(dir_), 0700);
  EXPECT_EQ(mode_of(dir_ + "/.."), 0700);
  EXPECT_EQ(mode_of(file()), 0600);
  ASSERT_TRUE(put_record(*ledger_, "orders", "o1", json{{"b", 1}, {"a", "x"}}).ok());
  RawDatabase raw(file());
  // SQLite itself adds sqlite_sequence for the AUTOINCREMENT column, so it is filtered out.
  // Ordering by rowid lists the tables as they were created, which makes the order of the CREATE
  // statements part of the check.
  EXPECT_EQ(raw.query("SELECT sql FROM sqlite_master WHERE type='table' AND name!='sqlite_sequence' ORDER BY rowid"),
            "CREATE TABLE accounts(id TEXT PRIMARY KEY, public TEXT NOT NULL, secret BLOB NOT NULL)\n"
            "CREATE TABLE records(kind TEXT NOT NULL,id TEXT NOT NULL,value TEXT NOT NULL,PRIMARY KEY(kind,id))\n"
            "CREATE TABLE events(seq INTEGER PRIMARY KEY AUTOINCREMENT,time INTEGER NOT NULL,kind TEXT NOT NULL,"
            "value TEXT NOT NULL)\n"
            "CREATE TABLE locks(account TEXT NOT NULL,market TEXT NOT NULL,symbol TEXT NOT NULL,instance TEXT NOT NULL "
            "UNIQUE,PRIMARY KEY(account,market,symbol))");
  // WAL mode is recorded in the database file, so this separate connection sees what the ledger
  // set.
  EXPECT_EQ(raw.query("PRAGMA journal_mode"), "wal");
  // The record was written with b before a. The JSON library keeps object keys sorted, so the
  // stored text has a first.
  EXPECT_EQ(raw.query("SELECT value FROM records"), R"({"a":"x","b":1})");
  // Dropped before the next open; a plain assignment would open the second ledger while the first
  // was still alive.
  ledger_.reset();
  ledger_ = open_test_ledger(dir_);
  EXPECT_EQ(get_record(*ledger_, "orders", "o1")->value(), (json{{"a", "x"}, {"b", 1}}));
}

TEST_F(LedgerTest, RecordsAreReplacedListedInIdOrderAndInsertedOnce) {
  // A missing record is a successful read holding an empty optional, not an error.
  EXPECT_FALSE(get_record(*ledger_, "orders", "none")->has_value());
  EXPECT_TRUE(list_records(*ledger_, "orders")->empty());
  ASSERT_TRUE(put_record(*ledger_, "orders", "b", json{{"v", 1}}).ok());
  ASSERT_TRUE(put_record(*ledger_, "orders", "b", json{{"v", 2}}).ok());
  ASSERT_TRUE(put_record(*ledger_, "orders", "a", json{{"v", 3}}).ok());
  ASSERT_TRUE(put_record(*ledger_, "fills", "a", json{{"v", 4}}).ok());
  // Four puts leave two orders: a (v 3) sorts before b although written later, b shows v 2 because
  // the second put replaced v 1, and v 4 is absent because it belongs to the kind fills.
  EXPECT_EQ(json(*list_records(*ledger_, "orders")), json::parse(R"([{"v":3},{"v":2}])"));
  EXPECT_EQ(*insert_record_once(*ledger_, "orders", "c", json{{"v", 5}}), true);
  // A duplicate id is reported as false, not as an error, and the first value (v 5) stays.
  EXPECT_EQ(*insert_record_once(*ledger_, "orders", "c", json{{"v", 6}}), false);
  EXPECT_EQ(get_record(*ledger_, "orders", "c")->value(), (json{{"v", 5}}));
}

TEST_F(LedgerTest, InsertWithEventIsAllOrNothing) {
  ASSERT_TRUE(put_record(*ledger_, "paper_wallet", "w", json{{"usdt", "1"}}).ok());
  const json fill = {{"qty", "2"}};
  const json wallet = {{"usdt", "0.5"}};
  const json order = {{"status", "filled"}};
  // Companions hold pointers to the JSON values, so wallet and order must outlive the call.
  const std::vector<CompanionRecord> companions = {{"paper_wallet", "w", &wallet}, {"orders", "o", &order}};
  EXPECT_TRUE(*insert_records_with_event(*ledger_, "fills", "f1", fill, companions, "fill"));
  // The wallet already existed with "1". Companions overwrite existing rows, whereas the main
  // record must be new.
  EXPECT_EQ(get_record(*ledger_, "paper_wallet", "w")->value(), wallet);
  EXPECT_EQ(get_record(*ledger_, "orders", "o")->value(), order);
  const json page = *events_after(*ledger_, 0);
  ASSERT_EQ(page["events"].size(), 1U);
  EXPECT_EQ(page["events"][0]["data"], fill);
  EXPECT_EQ(page["events"][0]["kind"], "fill");

  // The main record exists: refused, and neither companions nor an event are written.
  const json other_wallet = {{"usdt", "9"}};
  EXPECT_FALSE(*insert_records_with_event(*ledger_, "fills", "f1", json{{"qty", "3"}},
                                          {{"paper_wallet", "w", &other_wallet}}, "fill"));
  EXPECT_EQ(get_record(*ledger_, "paper_wallet", "w")->value(), wallet);
  EXPECT_EQ(get_record(*ledger_, "fills", "f1")->value(), fill);
  EXPECT_EQ((*events_after(*ledger_, 0))["events"].size(), 1U);
}

TEST_F(LedgerTest, AFailureInsideInsertWithEventRollsEverythingBack) {
  const json wallet = {{"usdt", "0.5"}};
  // Each pass reuses the id f, so a main row left behind by one pass would make the next see a
  // duplicate instead of reaching its fault.
  for (const char* point : {"records.after-main", "records.after-companions", "records.before-commit"}) {
    // The hook is called at several points and must return success at those not under test, or the
    // operation would stop too early.
    ledger_->set_fault_hook([point](std::string_view at) -> Status {
      if (at == point) return EngineError("injected at " + std::string(at));
      return {};
    });
    EXPECT_EQ(error_of(insert_records_with_event(*ledger_, "fills", "f", json{{"q", 1}},
                                                 {{"paper_wallet", "w", &wallet}}, "fill")),
              "injected at " + std::string(point));
  }
  ledger_->set_fault_hook(nullptr);
  // A real statement failure: the event insert aborts.
  RawDatabase raw(file());
  // RAISE(ABORT) undoes just the failing statement and leaves the transaction open, so the record
  // rows vanish only if the ledger rolls back itself.
  raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON events BEGIN SELECT RAISE(ABORT, 'event refused'); END");
  EXPECT_EQ(error_of(insert_records_with_event(*ledger_, "fills", "f", json{{"q", 1}},
                                               {{"paper_wallet", "w", &wallet}}, "fill")),
            "event refused");
  // Read through the second connection, which sees committed rows only.
  EXPECT_EQ(raw.query("SELECT COUNT(*) FROM records"), "0");
  EXPECT_EQ(raw.query("SELECT COUNT(*) FROM events"), "0");
  raw.exec("DROP TRIGGER refuse");
  // The connection is usable afterwards: no transaction was left open.
  EXPECT_TRUE(*insert_records_with_event(*ledger_, "fills", "f", json{{"q", 1}}, {}, "fill"));
}

TEST_F(LedgerTest, EventsArePagedByTwoHundred) {
  // The sequence starts at 1 and rises by one, so each returned number equals i.
  for (int i = 1; i <= 250; ++i) ASSERT_EQ(*append_event(*ledger_, "order", json{{"i", i}}), i);
  // The cursor is exclusive and may lie below the first event: -5 starts at event 1.
  const json first = *events_after(*ledger_, -5);
  ASSERT_EQ(first["events"].size(), 200U);
  // The cursor is the sequence number of the last event on the page, to be passed back for the
  // next one: 250 events come as 1 to 200, then 201 to 250.
  EXPECT_EQ(first["cursor"], 200);
  EXPECT_EQ(first["events"][0]["seq"], 1);
  EXPECT_EQ(first["events"][0]["data"], (json{{"i", 1}}));
  EXPECT_TRUE(first["events"][0]["time"].is_number_integer());
  const json second = *events_after(*ledger_, 200);
  ASSERT_EQ(second["events"].size(), 50U);
  EXPECT_EQ(second["cursor"], 250);
  EXPECT_EQ(*events_after(*ledger_, 250), json::parse(R"({"cursor":250,"events":[]})"));
  // An empty page echoes the cursor it was given, even one beyond the last event, so a polling
  // caller keeps its place.
  EXPECT_EQ(*events_after(*ledger_, 9000), json::parse(R"({"cursor":9000,"events":[]})"));
}

TEST_F(LedgerTest, StoredTextThatDoesNotParseFailsTheRead) {
  ASSERT_TRUE(put_record(*ledger_, "orders", "a", json{{"v", 1}}).ok());
  ASSERT_TRUE(append_event(*ledger_, "order", json{{"v", 1}}).ok());
  RawDatabase raw(file());
  // Goes round the ledger, which writes well-formed JSON; the column is plain TEXT and accepts
  // anything. Without a WHERE clause, all rows are changed.
  raw.exec("UPDATE records SET value='{bad'");
  raw.exec("UPDATE events SET value='[1,'");
  EXPECT_NE(error_of(get_record(*ledger_, "orders", "a")).find("parse error"), std::string::npos);
  // One unreadable row fails the whole list instead of being skipped.
  EXPECT_NE(error_of(list_records(*ledger_, "orders")).find("parse error"), std::string::npos);
  EXPECT_NE(error_of(events_after(*ledger_, 0)).find("parse error"), std::string::npos);
}

TEST_F(LedgerTest, SymbolLocksHaveOneOwnerPerTargetAndOneTargetPerInstance) {
  EXPECT_FALSE(get_symbol_lock_owner(*ledger_, "a", "spot", "BTCUSDT")->has_value());
  ASSERT_TRUE(acquire_symbol_lock(*ledger_, "a", "spot", "BTCUSDT", "i1").ok());
  // Acquiring again with the same instance and target succeeds, so a holder may repeat the call.
  ASSERT_TRUE(acquire_symbol_lock(*ledger_, "a", "spot", "BTCUSDT", "i1").ok());
  EXPECT_EQ(get_symbol_lock_owner(*ledger_, "a", "spot", "BTCUSDT")->value(), "i1");
  EXPECT_EQ(error_of(acquire_symbol_lock(*ledger_, "a", "spot", "BTCUSDT", "i2")),
            "account/market/symbol already owned by another instance");
  // i1 still holds BTCUSDT, and an instance may hold one target at a time. The refused call must
  // not leave a row for ETHUSDT, as the next check shows.
  EXPECT_EQ(error_of(acquire_symbol_lock(*ledger_, "a", "spot", "ETHUSDT", "i1")),
            "instance already owns a different account/market/symbol lock");
  EXPECT_FALSE(get_symbol_lock_owner(*ledger_, "a", "spot", "ETHUSDT")->has_value());
  // Symbols compare exactly.
  ASSERT_TRUE(acquire_symbol_lock(*ledger_, "a", "spot", "btcusdt", "i2").ok());
  EXPECT_TRUE(*account_has_locks(*ledger_, "a"));
  EXPECT_FALSE(*account_has_locks(*ledger_, "b"));
  // Release goes by instance alone and needs no target; releasing an instance that holds nothing
  // also succeeds.
  ASSERT_TRUE(release_symbol_locks(*ledger_, "i1").ok());
  ASSERT_TRUE(release_symbol_locks(*ledger_, "nobody").ok());
  // The freed target can be taken by i3 while i2 keeps its lower-case neighbour.
  ASSERT_TRUE(acquire_symbol_lock(*ledger_, "a", "spot", "BTCUSDT", "i3").ok());
  ASSERT_TRUE(release_symbol_locks(*ledger_, "i2").ok());
  ASSERT_TRUE(release_symbol_locks(*ledger_, "i3").ok());
  EXPECT_FALSE(*account_has_locks(*ledger_, "a"));
}

TEST_F(LedgerTest, AFailedAcquisitionLeavesNoRow) {
  // Fails after the lock row has been inserted, so the insert has to be rolled back.
  ledger_->set_fault_hook([](std::string_view at) -> Status {
    if (at == "locks.after-insert") return EngineError("injected");
    return {};
  });
  EXPECT_EQ(error_of(acquire_symbol_lock(*ledger_, "a", "swap", "BTCUSDT", "i1")), "injected");
  ledger_->set_fault_hook(nullptr);
  EXPECT_FALSE(get_symbol_lock_owner(*ledger_, "a", "swap", "BTCUSDT")->has_value());
  EXPECT_FALSE(*account_has_locks(*ledger_, "a"));
  // A different symbol on purpose: a leftover row for i1 would make this fail as a second target
  // for the same instance.
  ASSERT_TRUE(acquire_symbol_lock(*ledger_, "a", "swap", "ETHUSDT", "i1").ok());
}

TEST_F(LedgerTest, AnOperationAbandonedUnderTheLockDisablesTheLedger) {
  ASSERT_TRUE(put_record(*ledger_, "orders", "a", json{{"v", 1}}).ok());
  // Throws instead of returning an error. A returned error leaves the ledger usable, but an
  // exception while its lock is held does not.
  ledger_->set_fault_hook([](std::string_view) -> Status { throw std::runtime_error("fault"); });
  EXPECT_NE(error_of(acquire_symbol_lock(*ledger_, "a", "spot", "X", "i")), "ok");
  ledger_->set_fault_hook(nullptr);
  // Clearing the hook does not bring the ledger back: from here reads and writes alike are
  // refused, including the read of a record stored earlier.
  EXPECT_EQ(error_of(get_record(*ledger_, "orders", "a")), "ledger lock failed");
  EXPECT_EQ(error_of(put_record(*ledger_, "orders", "b", json(1))), "ledger lock failed");
  EXPECT_EQ(error_of(list_records(*ledger_, "orders")), "ledger lock failed");
  EXPECT_EQ(error_of(insert_record_once(*ledger_, "orders", "b", json(1))), "ledger lock failed");
  EXPECT_EQ(error_of(insert_records_with_event(*ledger_, "orders", "b", json(1), {}, "e")), "ledger lock failed");
  EXPECT_EQ(error_of(append_event(*ledger_, "e", json(1))), "ledger lock failed");
  EXPECT_EQ(error_of(events_after(*ledger_, 0)), "ledger lock failed");
  EXPECT_EQ(error_of(get_symbol_lock_owner(*ledger_, "a", "spot", "X")), "ledger lock failed");
  EXPECT_EQ(error_of(acquire_symbol_lock(*ledger_, "a", "spot", "X", "i")), "ledger lock failed");
  EXPECT_EQ(error_of(release_symbol_locks(*ledger_, "i")), "ledger lock failed");
  EXPECT_EQ(error_of(account_has_locks(*ledger_, "a")), "ledger lock failed");
}

TEST_F(LedgerTest, AWriterWaitsFiveSecondsForAnotherProcessesWrite) {
  RawDatabase other(file());
  // BEGIN IMMEDIATE takes the write lock at once, without needing a write. SQLite treats a second
  // connection like another process here.
  other.exec("BEGIN IMMEDIATE");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of(put_record(*ledger_, "orders", "a", json(1))), "database is locked");
  // The bound sits half a second below the five-second wait, to allow for timing slack. An
  // immediate failure would fall far short of it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
  other.exec("ROLLBACK");
  EXPECT_TRUE(put_record(*ledger_, "orders", "a", json(1)).ok());
}

}  // namespace
}  // namespace duru::trader::testing

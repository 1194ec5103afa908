// The trader's ledger: the one handle to the SQLite file that holds all durable state of a data directory.
//
// One connection serves every operation, behind one mutex: an operation takes the lock once, does all its
// SQL and releases it, so each operation is atomic within the process and the connection's transaction
// state is never shared. An operation abandoned while holding the lock (an exception escaping it) breaks the
// lock for good: every later operation fails with "ledger lock failed" without touching the file, since a
// half-done transaction cannot be trusted. Other processes may open the file; SQLite's locking arbitrates,
// and a writer that finds the file busy waits up to five seconds.
//
// The master key that seals account credentials is held here in memory only; it is never written to the file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/breakable_mutex.hpp"
#include "ledger/master_key.hpp"
#include "ledger/sqlite_connection.hpp"

namespace duru::trader {

class FillReplayCheckpoints;

class Ledger {
 public:
  static constexpr int kBusyTimeoutMs = 5000;
  // Read-write, create, URI file names, no SQLite-level mutex.
  static constexpr int kOpenFlags = 0x8046;

  Ledger(std::string data_dir, std::unique_ptr<SqliteConnection> connection, const MasterKey& key);
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  // The data directory as it was given, not its canonical form.
  const std::string& data_dir() const { return data_dir_; }
  const MasterKey& master_key() const { return master_key_; }
  // Where the fill replays over this ledger left off (in memory only).
  FillReplayCheckpoints& fill_checkpoints() { return *fill_checkpoints_; }

  // Runs `work(connection)` under the ledger lock and returns its result. Fails with "ledger lock failed"
  // when the lock is broken; an exception escaping `work` breaks it and becomes an error here.
  template <class Work>
  auto locked(Work&& work) -> decltype(work(std::declval<SqliteConnection&>())) {
    auto guard = mutex_.lock();
    if (!guard) return EngineError("ledger lock failed");
    try {
      return work(*connection_);
    } catch (...) {
      guard->mark_broken();
      return EngineError("ledger operation abandoned; the ledger is disabled");
    }
  }

  // Test support: a hook called at named points inside the operations; an error it returns is taken as the
  // failure of the statement at that point, and an exception it throws abandons the operation.
  using FaultHook = std::function<Status(std::string_view point)>;
  void set_fault_hook(FaultHook hook) { fault_hook_ = std::move(hook); }
  Status fault_point(std::string_view point) const { return fault_hook_ ? fault_hook_(point) : Status(); }

 private:
  std::string data_dir_;
  std::unique_ptr<SqliteConnection> connection_;
  MasterKey master_key_;
  BreakableMutex mutex_;
  FaultHook fault_hook_;
  std::shared_ptr<FillReplayCheckpoints> fill_checkpoints_;
};

// The program's start-up entry: creates the data directory, finds the master key of its canonical path in
// the credential store, and opens the database under the directory as given.
Result<std::shared_ptr<Ledger>> open_ledger(std::string_view data_dir);

// Opens "ledger.sqlite3" in the data directory (created when missing, with its parents) and runs the schema.
Result<std::shared_ptr<Ledger>> open_ledger_database(std::string_view data_dir, const MasterKey& key);

// The schema script run on every open, exactly as stored.
std::string ledger_schema_batch();

}  // namespace duru::trader

// Opening the ledger: the data directory, the master key and the database file.
#include "ledger/ledger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "common/utf8_check.hpp"
#include "ledger/credential_store.hpp"
#include "ledger/data_dir_lock.hpp"
#include "ledger/fill_replay_checkpoints.hpp"
#include "ledger/record_index.hpp"

namespace duru::trader {

namespace {

constexpr std::string_view kLedgerFile = "ledger.sqlite3";

EngineError os_error(const std::string& what, const std::string& path) {
  return EngineError(what + " " + path + ": " + std::strerror(errno));
}

// Creates the directory and its missing parents, each new one private to the user, and adds each one it made
// to `created` (parents first); existing ones stay as they are.
Status create_directories(const std::string& path, std::vector<std::string>* created = nullptr) {
  if (path.empty()) return EngineError("data directory is empty");
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    errno = ENOTDIR;
    return os_error("create data directory", path);
  }
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.find_last_of('/');
  if (slash != std::string::npos && slash > 0) DURU_TRY(create_directories(trimmed.substr(0, slash), created));
  if (mkdir(trimmed.c_str(), 0700) != 0) {
    if (errno != EEXIST) return os_error("create data directory", path);
  } else if (created != nullptr) {
    created->push_back(trimmed);
  }
  return {};
}

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace

Ledger::Ledger(std::string data_dir, std::unique_ptr<SqliteConnection> connection, const MasterKey& key)
    : data_dir_(std::move(data_dir)),
      connection_(std::move(connection)),
      master_key_(key),
      fill_checkpoints_(std::make_shared<FillReplayCheckpoints>()) {}

std::string ledger_schema_batch() {
  static const char* const kStatements[] = {
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;",
      "CREATE TABLE IF NOT EXISTS accounts(id TEXT PRIMARY KEY, public TEXT NOT NULL, secret BLOB NOT NULL);",
      "CREATE TABLE IF NOT EXISTS records(kind TEXT NOT NULL,id TEXT NOT NULL,value TEXT NOT NULL,"
      "PRIMARY KEY(kind,id));",
      "CREATE TABLE IF NOT EXISTS events(seq INTEGER PRIMARY KEY AUTOINCREMENT,time INTEGER NOT NULL,"
      "kind TEXT NOT NULL,value TEXT NOT NULL);",
      "CREATE TABLE IF NOT EXISTS locks(account TEXT NOT NULL,market TEXT NOT NULL,symbol TEXT NOT NULL,"
      "instance TEXT NOT NULL UNIQUE,PRIMARY KEY(account,market,symbol));",
  };
  std::string batch;
  for (const char* statement : kStatements) {
    if (!batch.empty()) batch += "\n            ";
    batch += statement;
  }
  return batch;
}

namespace {

// The rest of open_ledger once the directory exists; `locked` names the directory when this call took its lock.
Result<std::shared_ptr<Ledger>> open_existing_directory(const std::string& dir, std::optional<std::string>& locked) {
  char resolved[PATH_MAX];
  if (realpath(dir.c_str(), resolved) == nullptr) return os_error("canonicalize data directory", dir);
  const std::string canonical = utf8_lossy(resolved);
  // Before anything in the directory is touched: a second program on it is refused, not run beside the first.
  DURU_TRY_ASSIGN(const bool taken, lock_data_directory(resolved));
  if (taken) locked = std::string(resolved);
  DURU_TRY_ASSIGN(std::unique_ptr<CredentialStore> store, open_credential_store(canonical));
  DURU_TRY_ASSIGN(const MasterKey key, obtain_master_key(canonical, *store));
  return open_ledger_database(dir, key);
}

}  // namespace

// A failure removes the directories this call made while they are still empty and lets go of the lock it took.
Result<std::shared_ptr<Ledger>> open_ledger(std::string_view data_dir) {
  const std::string dir(data_dir);
  std::vector<std::string> created;
  std::optional<std::string> locked;
  const Status made = create_directories(dir, &created);
  Result<std::shared_ptr<Ledger>> opened = made ? open_existing_directory(dir, locked) : made.error();
  if (!opened) {
    // A refused start leaves nothing behind: the directories it made go (each only while still empty), then the
    // lock it took. Removed under the lock, a directory cannot be taken over by a start that opened it meanwhile:
    // that start finds the name gone or naming another directory and is refused.
    for (auto it = created.rbegin(); it != created.rend(); ++it) rmdir(it->c_str());
    if (locked) unlock_data_directory(*locked);
  }
  return opened;
}

Result<std::shared_ptr<Ledger>> open_ledger_database(std::string_view data_dir, const MasterKey& key) {
  const std::string dir(data_dir);
  DURU_TRY(create_directories(dir));
  const std::string path = join(dir, kLedgerFile);
  // SQLite makes its journal files with the database file's permissions, so a new file starts private.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return os_error("create ledger file", path);
  close(fd);
  // With URI names accepted, a relative path that starts "file:" would be read as a URI; "./" keeps it a
  // plain file name.
  const std::string sqlite_path = path.rfind("file:", 0) == 0 ? "./" + path : path;
  DURU_TRY_ASSIGN(std::unique_ptr<SqliteConnection> connection, SqliteConnection::open(sqlite_path, Ledger::kOpenFlags));
  DURU_TRY(connection->set_busy_timeout(Ledger::kBusyTimeoutMs));
  DURU_TRY(connection->exec(ledger_schema_batch()));
  // The record indexes come after the tables; a ledger written before they existed gets them here.
  DURU_TRY(connection->exec(record_index_batch()));
  return std::make_shared<Ledger>(dir, std::move(connection), key);
}

}  // namespace duru::trader

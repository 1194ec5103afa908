// A ledger in a fresh scratch directory under a fixed key, and raw SQL access to its file for the tests.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ledger/ledger.hpp"
#include "probe_process.hpp"

namespace duru::trader::testing {

inline MasterKey test_key(unsigned char fill = 7) {
  unsigned char bytes[MasterKey::kBytes];
  for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(fill + i);
  return MasterKey(bytes);
}

inline std::shared_ptr<Ledger> open_test_ledger(const std::string& dir) {
  auto ledger = open_ledger_database(dir, test_key());
  EXPECT_TRUE(ledger.ok()) << (ledger ? "" : ledger.error().to_string());
  return ledger ? *ledger : nullptr;
}

// A second, plain connection to a ledger file, as another program would open it.
class RawDatabase {
 public:
  explicit RawDatabase(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDatabase() { sqlite3_close(db_); }
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  void exec(const std::string& sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << sql << ": " << (message ? message : "");
    sqlite3_free(message);
  }

  // The rows of a query, each row's columns joined with "|", rows joined with "\n".
  std::string query(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    std::string out;
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
      if (!out.empty()) out += "\n";
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i > 0) out += "|";
        const unsigned char* text = sqlite3_column_text(stmt, i);
        out += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
      }
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace duru::trader::testing

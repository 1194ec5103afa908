// Owner and mode checks of the data directory and the ledger files before anything is opened.
#include "main/private_data_directory.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/file_access.hpp"

namespace duru::trader {

Status check_private_data_directory(const std::string& data_dir) {
  struct stat st {};
  if (stat(data_dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return EngineError("data directory " + data_dir + ": " + std::strerror(errno));
  }
  // What is not a directory is refused when the ledger opens it.
  if (!S_ISDIR(st.st_mode)) return {};
  DURU_TRY(check_owner_and_mode(st, "data directory", data_dir, 022, "it must not be writable by group or others"));
  std::string base = data_dir;
  if (base.back() != '/') base.push_back('/');
  base += "ledger.sqlite3";
  constexpr std::array<std::string_view, 4> kSuffixes = {"", "-wal", "-shm", "-journal"};
  for (const std::string_view suffix : kSuffixes) {
    const std::string path = base + std::string(suffix);
    if (stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return EngineError("ledger file " + path + ": " + std::strerror(errno));
    }
    DURU_TRY(check_owner_and_mode(st, "ledger file", path, 077, "it must allow no group or other access"));
  }
  return {};
}

}  // namespace duru::trader

// The data directory's process lock.
#include "ledger/data_dir_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace duru::trader {
namespace {

// The directories this process holds, with the descriptors that hold them.
std::mutex held_mutex;
std::map<std::string, int> held_directories;

EngineError os_error(const std::string& what, const std::string& path) {
  return EngineError(what + " " + path + ": " + std::strerror(errno));
}

// The process holding a flock on the file, as the kernel lists it in /proc/locks ("N: FLOCK ADVISORY WRITE
// pid major:minor:inode start end"; waiters are marked "->"); "unknown" when the list does not tell.
std::string lock_holder(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "unknown";
  char file_id[64];
  std::snprintf(file_id, sizeof file_id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos) continue;
    std::istringstream fields(line);
    std::string number, type, mode, access, pid, id;
    if (fields >> number >> type >> mode >> access >> pid >> id && type == "FLOCK" && id == file_id) return pid;
  }
  return "unknown";
}

}  // namespace

Result<bool> lock_data_directory(const std::string& canonical_dir) {
  const std::lock_guard<std::mutex> guard(held_mutex);
  if (held_directories.count(canonical_dir) != 0) return false;
  const int fd = open(canonical_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_error("open data directory", canonical_dir);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const EngineError error = errno == EWOULDBLOCK
                                  ? EngineError("data directory in use by another tolvar_trader (pid " +
                                                lock_holder(fd) + ")")
                                  : os_error("lock data directory", canonical_dir);
    close(fd);
    return error;
  }
  // A start that failed removes the directory it made; one that opened it just before holds a directory the
  // path no longer names, and must not run beside whoever locks the new one.
  struct stat locked {};
  struct stat named {};
  if (fstat(fd, &locked) != 0 || stat(canonical_dir.c_str(), &named) != 0 || locked.st_dev != named.st_dev ||
      locked.st_ino != named.st_ino) {
    close(fd);
    return EngineError("data directory " + canonical_dir + " changed while starting; start again");
  }
  held_directories.emplace(canonical_dir, fd);
  return true;
}

void unlock_data_directory(const std::string& canonical_dir) {
  const std::lock_guard<std::mutex> guard(held_mutex);
  const auto held = held_directories.find(canonical_dir);
  if (held == held_directories.end()) return;
  close(held->second);
  held_directories.erase(held);
}

}  // namespace duru::trader

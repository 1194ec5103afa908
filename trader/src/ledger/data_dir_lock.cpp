// The data directory's process lock.
#include "ledger/data_dir_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace duru::trader {
namespace {

constexpr const char* kLockFile = "tolvar_trader.lock";

// The directories this process holds; their descriptors stay open until the process ends.
std::mutex held_mutex;
std::set<std::string> held_directories;

EngineError os_error(const std::string& what, const std::string& path) {
  return EngineError(what + " " + path + ": " + std::strerror(errno));
}

// The process id the holder wrote, or none while it has not written it yet.
std::string read_holder(int fd) {
  char buffer[32] = {};
  const ssize_t count = pread(fd, buffer, sizeof buffer - 1, 0);
  if (count <= 0) return {};
  std::string text(buffer, static_cast<std::size_t>(count));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  for (const char c : text) {
    if (c < '0' || c > '9') return {};
  }
  return text;
}

// The holder writes its id right after it took the lock; a start that lost the race gives it a moment.
std::string wait_for_holder(int fd) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::string holder = read_holder(fd);
    if (!holder.empty()) return holder;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "unknown";
}

}  // namespace

Status lock_data_directory(const std::string& canonical_dir) {
  const std::lock_guard<std::mutex> guard(held_mutex);
  if (held_directories.count(canonical_dir) != 0) return {};
  const std::string path = canonical_dir + (canonical_dir.back() == '/' ? "" : "/") + kLockFile;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return os_error("open data directory lock", path);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      const EngineError error = os_error("lock data directory", path);
      close(fd);
      return error;
    }
    const std::string holder = wait_for_holder(fd);
    close(fd);
    return EngineError("data directory in use by another tolvar_trader (pid " + holder + ")");
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    const EngineError error = os_error("write data directory lock", path);
    close(fd);
    return error;
  }
  held_directories.insert(canonical_dir);
  return {};
}

}  // namespace duru::trader

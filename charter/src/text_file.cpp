// Reading files and standard input as UTF-8 text.
#include "text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/huge_pages.hpp"
#include "support/unicode.hpp"

namespace duru::charter {

namespace {

EngineError too_long(const std::string& name, std::size_t limit) {
  return EngineError(name + " is longer than the input limit of " + std::to_string(limit) + " bytes");
}

// One read() that is retried when a signal interrupts it; the byte count, or -1 with errno set.
ssize_t read_some(int fd, char* into, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, into, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Everything the descriptor yields up to its end, named `name` in the message of an input past `limit`.
Result<std::string> read_descriptor(int fd, const std::string& name, std::size_t limit) {
  std::string bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    if (static_cast<std::uint64_t>(info.st_size) > limit) return too_long(name, limit);
    // The advice goes in before resize() writes the buffer's pages for the first time.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    advise_huge_pages(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<std::size_t>(info.st_size));
  }
  std::size_t used = 0;
  // Once the sized buffer is full (or from the start, for a stream), the end is found by reading into a
  // small buffer, so that a file read whole is never grown just to see that nothing follows.
  char piece[65536];
  for (;;) {
    const bool sized_room = used < bytes.size();
    const ssize_t n = sized_room ? read_some(fd, bytes.data() + used, bytes.size() - used)
                                 : read_some(fd, piece, sizeof piece);
    if (n < 0) return os_error(errno ? errno : EIO);
    if (n == 0) break;
    const auto count = static_cast<std::size_t>(n);
    if (used + count > limit) return too_long(name, limit);
    if (!sized_room) bytes.append(piece, count);
    used += count;
  }
  bytes.resize(used);  // a file that shrank while it was read
  return bytes;
}

}  // namespace

EngineError os_error(int error) {
  return EngineError(std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")");
}

Result<std::string> checked_utf8(std::string text, const std::string& what) {
  if (auto bad = find_invalid_utf8(text))
    return EngineError(what + " is not valid UTF-8 (invalid byte at offset " + std::to_string(*bad) + ")");
  return text;
}

Result<std::string> read_file_bytes(const std::string& path, std::size_t limit) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno ? errno : ENOENT);
  auto bytes = read_descriptor(fd, path, limit);
  ::close(fd);
  return bytes;
}

Result<std::string> read_text_file(const std::string& path, std::size_t limit) {
  DURU_TRY_ASSIGN(std::string bytes, read_file_bytes(path, limit));
  return checked_utf8(std::move(bytes), "stream");
}

Result<std::string> read_standard_input(std::size_t limit) {
  DURU_TRY_ASSIGN(std::string bytes, read_descriptor(STDIN_FILENO, "standard input", limit));
  return checked_utf8(std::move(bytes), "stream");
}

}  // namespace duru::charter

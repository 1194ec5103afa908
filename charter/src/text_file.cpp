// Reading files and standard input as UTF-8 text.
#include "text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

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

EngineError invalid_utf8(const std::string& what, std::size_t offset) {
  return EngineError(what + " is not valid UTF-8 (invalid byte at offset " + std::to_string(offset) + ")");
}

Result<int> open_for_reading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error(errno ? errno : ENOENT);
  return fd;
}

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// The reading buffer: taken on a huge page where the system offers them (one page fault instead of 256) and
// never filled with zeros first, since the file's bytes are read straight into it.
class BlockBuffer {
 public:
  explicit BlockBuffer(std::size_t size) : data_(allocate(size)), size_(size) {}

  char* data() { return data_.get(); }
  std::size_t size() const { return size_; }

  // Twice the room, the first `held` bytes kept.
  void grow(std::size_t held) {
    Storage larger = allocate(size_ * 2);
    std::memcpy(larger.get(), data_.get(), held);
    data_ = std::move(larger);
    size_ *= 2;
  }

 private:
  struct Free {
    void operator()(char* block) const { std::free(block); }
  };
  using Storage = std::unique_ptr<char, Free>;

  static Storage allocate(std::size_t size) {
    if (size > SIZE_MAX / 2) throw std::bad_alloc();
    void* block = allocate_on_huge_pages(size);
    if (block == nullptr) throw std::bad_alloc();
    return Storage(static_cast<char*>(block));
  }

  Storage data_;
  std::size_t size_;
};

Status read_descriptor_blocks(int fd, const std::string& name, std::size_t& file_size, const TextBlockSink& take,
                              std::size_t limit) {
  file_size = 0;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    if (static_cast<std::uint64_t>(info.st_size) > limit) return too_long(name, limit);
    file_size = static_cast<std::size_t>(info.st_size);
  }
  BlockBuffer buffer(kBlockBytes);
  std::size_t held = 0;      // bytes in the buffer not yet handed over: the start of a line
  std::size_t consumed = 0;  // bytes of the file before the buffer's first
  bool taking = true;
  std::optional<std::size_t> bad;  // the offset of the first invalid byte
  // Checks and hands over the buffer's first `count` bytes, then keeps only the rest.
  auto pass_on = [&](std::size_t count) {
    const std::string_view block(buffer.data(), count);
    if (!bad) {
      if (auto at = find_invalid_utf8(block)) bad = consumed + *at;
    }
    if (taking && !bad) taking = take(block);
    std::memmove(buffer.data(), buffer.data() + count, held - count);
    held -= count;
    consumed += count;
  };
  for (;;) {
    if (held == buffer.size()) buffer.grow(held);  // a line longer than the buffer
    const ssize_t n = read_some(fd, buffer.data() + held, buffer.size() - held);
    if (n < 0) return os_error(errno ? errno : EIO);
    if (n == 0) break;
    const auto count = static_cast<std::size_t>(n);
    if (consumed + held + count > limit) return too_long(name, limit);
    const char* fresh = buffer.data() + held;
    held += count;
    if (const void* newline = ::memrchr(fresh, '\n', count))
      pass_on(static_cast<std::size_t>(static_cast<const char*>(newline) - buffer.data()) + 1);
  }
  if (held > 0) pass_on(held);
  if (bad) return invalid_utf8("stream", *bad);
  return {};
}

}  // namespace

EngineError os_error(int error) {
  return EngineError(std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")");
}

Result<std::string> checked_utf8(std::string text, const std::string& what) {
  if (auto bad = find_invalid_utf8(text)) return invalid_utf8(what, *bad);
  return text;
}

Result<std::string> read_file_bytes(const std::string& path, std::size_t limit) {
  DURU_TRY_ASSIGN(const int fd, open_for_reading(path));
  auto bytes = read_descriptor(fd, path, limit);
  ::close(fd);
  return bytes;
}

Status read_text_file_blocks(const std::string& path, std::size_t& file_size, const TextBlockSink& take,
                             std::size_t limit) {
  file_size = 0;
  DURU_TRY_ASSIGN(const int fd, open_for_reading(path));
  Status status = read_descriptor_blocks(fd, path, file_size, take, limit);
  ::close(fd);
  return status;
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

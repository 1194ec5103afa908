// The key file: private-file checks, line lookup and atomic replacement.
#include "ledger/key_file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/file_access.hpp"
#include "common/utf8_check.hpp"
#include "common/wipe.hpp"

namespace duru::trader {

namespace {

// 1 << 20 is 1,048,576 bytes. A file of exactly that size is still accepted; one byte more is
// refused.
constexpr std::size_t kMaxFileBytes = 1 << 20;

constexpr std::string_view kPrivateRule = "it must allow no group or other access";

// A bare file name has an empty parent path, so "keys" gives "." and stat and realpath get the
// current directory instead of an empty string.
std::string parent_of(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

EngineError os_error(const std::string& what) { return EngineError(what + ": " + std::strerror(errno)); }

// The secret text of the target's line, when the file has one.
std::optional<std::string> find_line(std::string_view file, std::string_view target) {
  // The first line whose text before its first blank equals the target wins. The secret is
  // everything after that blank, so "a b c" under target "a" gives "b c".
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find('\n', start);
    // A last line without a newline still counts; start then moves past the end and the loop
    // stops.
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(start, end - start);
    // A file edited with CRLF line ends would otherwise yield a secret with a trailing carriage
    // return.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t blank = line.find(' ');
    if (blank != std::string_view::npos && line.substr(0, blank) == target) {
      return std::string(line.substr(blank + 1));
    }
    start = end + 1;
  }
  return std::nullopt;
}

// Writes all of `text`, retrying short writes.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 makes no progress, so it counts as a failure instead of looping
    // forever.
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// Three answers: true when the file is there and passes, false when only the file is missing, an
// error for everything else. A missing directory is an error, not false.
Result<bool> KeyFileStore::check() const {
  const std::string dir = parent_of(path_);
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return os_error("key file directory " + dir);
  if (!S_ISDIR(st.st_mode)) return EngineError("key file directory " + dir + " is not a directory");
  // The mask 077 covers all group and other bits: mode 0700 passes, while 0750 leaves 050 and is
  // refused.
  DURU_TRY(check_owner_and_mode(st, "key file directory", dir, 077, kPrivateRule));
  char resolved[PATH_MAX];
  // Links and ".." are resolved first, so a directory that reaches the data directory through a
  // link is compared by its real location. data_dir_ must therefore be canonical too.
  if (realpath(dir.c_str(), resolved) == nullptr) return os_error("key file directory " + dir);
  const std::string canonical_dir(resolved);
  // The added slash keeps siblings apart: with data directory /d/data, /d/data/keys is refused but
  // /d/data2 is not.
  if (canonical_dir == data_dir_ || canonical_dir.rfind(data_dir_ + "/", 0) == 0) {
    return EngineError("key file " + path_ + " lies inside the data directory " + data_dir_ +
                       "; it must lie outside it");
  }
  // lstat describes a link itself where stat would follow it, so the symbolic link test below can
  // see one.
  if (lstat(path_.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    return os_error("key file " + path_);
  }
  if (S_ISLNK(st.st_mode)) return EngineError("key file " + path_ + " is a symbolic link; it must be a regular file");
  if (!S_ISREG(st.st_mode)) return EngineError("key file " + path_ + " is not a regular file");
  DURU_TRY(check_owner_and_mode(st, "key file", path_, 077, kPrivateRule));
  return true;
}

Result<std::string> KeyFileStore::read_file() const {
  // O_NOFOLLOW makes the open fail if the last path component is a link, whatever check() saw
  // earlier.
  const int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return os_error("key file " + path_);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The error is built before close, which may overwrite errno.
      const EngineError error = os_error("key file " + path_);
      close(fd);
      wipe_text(text);
      return error;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Stops at the first chunk that passes the limit, so a huge file is not read into memory
    // whole.
    if (text.size() > kMaxFileBytes) break;
  }
  wipe_bytes(buffer, sizeof buffer);
  close(fd);
  if (text.size() > kMaxFileBytes) {
    wipe_text(text);
    return EngineError("key file " + path_ + " is too large: over " + std::to_string(kMaxFileBytes) + " bytes");
  }
  if (Status utf8 = check_utf8(text, "key file"); !utf8) {
    wipe_text(text);
    return std::move(utf8).error();
  }
  return text;
}

// Absent and failure must stay distinct: obtain_master_key makes a new key on Absent, so reporting
// an unreadable file that way would replace a key still in use.
CredentialRead KeyFileStore::read(std::string_view target) {
  CredentialRead out;
  const Result<bool> exists = check();
  if (!exists) {
    out.failure = exists.error();
    return out;
  }
  if (!*exists) {
    out.outcome = CredentialRead::Outcome::Absent;
    return out;
  }
  Result<std::string> file = read_file();
  if (!file) {
    out.failure = std::move(file).error();
    return out;
  }
  std::optional<std::string> found = find_line(*file, target);
  // find_line returned its own copy, so the buffer holding every target's secret can be wiped
  // before the result is used.
  wipe_text(*file);
  if (found) {
    out.outcome = CredentialRead::Outcome::Found;
    out.text = std::move(*found);
  } else {
    out.outcome = CredentialRead::Outcome::Absent;
  }
  return out;
}

// The user and label arguments are ignored, since a line has room for the target and the secret
// only.
Status KeyFileStore::write(std::string_view target, std::string_view, std::string_view, std::string_view text) {
  DURU_TRY_ASSIGN(const bool exists, check());
  std::string content;
  if (exists) {
    DURU_TRY_ASSIGN(std::string old, read_file());
    // Keep every other target's line as it was.
    std::size_t start = 0;
    while (start < old.size()) {
      std::size_t end = old.find('\n', start);
      if (end == std::string::npos) end = old.size();
      const std::string_view line = std::string_view(old).substr(start, end - start);
      const std::size_t blank = line.find(' ');
      // Drops every line of this target, duplicates included, and empty lines. Lines without a
      // blank belong to no target and are kept.
      if (!line.empty() && (blank == std::string_view::npos || line.substr(0, blank) != target)) {
        content.append(line);
        content.push_back('\n');
      }
      start = end + 1;
    }
    wipe_text(old);
  }
  content.append(target);
  content.push_back(' ');
  content.append(text);
  content.push_back('\n');

  const std::string dir = parent_of(path_);
  // The temporary file sits beside the real one, so the rename stays within one file system and
  // replaces the file in a single step.
  std::string temp = path_ + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) {
    wipe_text(content);
    return os_error("key file");
  }
  // The data is synced before the rename; otherwise a crash could leave the final name on a file
  // whose contents never reached the disk. The first failing step skips the rest.
  const bool written = fchmod(fd, 0600) == 0 && write_all(fd, content) && fsync(fd) == 0;
  wipe_text(content);
  EngineError failure("key file");
  if (!written) failure = os_error("key file");
  // The descriptor is closed on both paths, but a close error is recorded only when no earlier
  // failure would be hidden by it.
  if (close(fd) != 0 && written) {
    failure = os_error("key file");
  } else if (written) {
    if (rename(temp.c_str(), path_.c_str()) == 0) {
      // The rename is durable once the directory is.
      const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir_fd >= 0) {
        const bool synced = fsync(dir_fd) == 0;
        close(dir_fd);
        if (synced) return {};
      }
      // The new file is already in place here and the temporary name is gone, so there is nothing
      // to unlink; the error says only that durability was not confirmed.
      return os_error("key file directory");
    }
    failure = os_error("key file");
  }
  // Reached when a step up to the rename failed: the old file is untouched, and the temporary copy
  // with its secrets is removed.
  unlink(temp.c_str());
  return failure;
}

}  // namespace duru::trader

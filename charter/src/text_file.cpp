// Reading files and standard input as UTF-8 text.
#include "text_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/unicode.hpp"

namespace duru::charter {

namespace {

// Reads the stream to its end; the error number of a failed read, or 0.
int read_all(std::FILE* f, std::string& out) {
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return std::ferror(f) ? (errno ? errno : EIO) : 0;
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

Result<std::string> read_text_file(const std::string& path) {
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return os_error(errno ? errno : ENOENT);
  std::string text;
  errno = 0;
  int error = read_all(f, text);
  std::fclose(f);
  if (error) return os_error(error);
  return checked_utf8(std::move(text), "stream");
}

Result<std::string> read_standard_input() {
  std::string text;
  errno = 0;
  if (int error = read_all(stdin, text)) return os_error(error);
  return checked_utf8(std::move(text), "stream");
}

}  // namespace duru::charter

// Reading a whole file, or standard input, as UTF-8 text.
//
// Input is read into one buffer and never copied: a regular file in one read sized from the file, a pipe or
// device in pieces appended to the same buffer. Nothing real comes near `kMaxInputBytes`; the limit is there
// for a stream that never ends (/dev/zero) or a file that is mostly a hole, which are refused by name before
// they can take the machine's memory.
#pragma once

#include <cstddef>
#include <string>

#include "support/error.hpp"

namespace duru::charter {

inline constexpr std::size_t kMaxInputBytes = std::size_t{1} << 30;
// Scripts are far smaller than data files; a stream passing this limit is refused sooner.
inline constexpr std::size_t kMaxScriptBytes = std::size_t{64} << 20;

// The file's bytes when it can be read and they are valid UTF-8; else the operating system's message, the
// byte offset of the first invalid sequence, or the limit and the path of an input longer than `limit`.
Result<std::string> read_text_file(const std::string& path, std::size_t limit = kMaxInputBytes);

// All of standard input, checked the same way.
Result<std::string> read_standard_input(std::size_t limit = kMaxInputBytes);

// The file's bytes without the UTF-8 check.
Result<std::string> read_file_bytes(const std::string& path, std::size_t limit = kMaxInputBytes);

// The operating system's message for an error number, with the number: "No such file or directory (os error 2)".
EngineError os_error(int error);

// The text unchanged when it is valid UTF-8; else an error naming `what`.
Result<std::string> checked_utf8(std::string text, const std::string& what);

}  // namespace duru::charter

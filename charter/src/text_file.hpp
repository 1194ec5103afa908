// Reading a whole file, or standard input, as UTF-8 text.
//
// Input is read into one buffer and never copied: a regular file in one read sized from the file, a pipe or
// device in pieces appended to the same buffer. Nothing real comes near `kMaxInputBytes`; the limit is there
// for a stream that never ends (/dev/zero) or a file that is mostly a hole, which are refused by name before
// they can take the machine's memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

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

// Takes the next block of a file's text; false when it wants no more.
using TextBlockSink = std::function<bool(std::string_view block)>;

// The file read through one reused buffer of about a mebibyte and handed to `take` in blocks of whole lines,
// in order: every block ends with a line break but the file's last one when the file does not, and each is
// valid UTF-8. `file_size` is set to the file's size on opening (0 when it is not a regular file). After an
// invalid byte, or once `take` has said false, the rest is still read but handed over no more, so that the
// result is the error read_text_file gives for the same file; it holds no more than the longest line.
Status read_text_file_blocks(const std::string& path, std::size_t& file_size, const TextBlockSink& take,
                             std::size_t limit = kMaxInputBytes);

// The file's bytes without the UTF-8 check.
Result<std::string> read_file_bytes(const std::string& path, std::size_t limit = kMaxInputBytes);

// The operating system's message for an error number, with the number: "No such file or directory (os error 2)".
EngineError os_error(int error);

// The text unchanged when it is valid UTF-8; else an error naming `what`.
Result<std::string> checked_utf8(std::string text, const std::string& what);

}  // namespace duru::charter

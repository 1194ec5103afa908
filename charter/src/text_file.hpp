// Reading a whole file, or standard input, as UTF-8 text.
#pragma once

#include <string>

#include "support/error.hpp"

namespace duru::charter {

// The file's bytes when it can be read and they are valid UTF-8; else the operating system's message, or
// the byte offset of the first invalid sequence.
Result<std::string> read_text_file(const std::string& path);

// All of standard input, checked the same way.
Result<std::string> read_standard_input();

// The operating system's message for an error number, with the number: "No such file or directory (os error 2)".
EngineError os_error(int error);

// The text unchanged when it is valid UTF-8; else an error naming `what`.
Result<std::string> checked_utf8(std::string text, const std::string& what);

}  // namespace duru::charter

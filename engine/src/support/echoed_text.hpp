// Input quoted back in an error message. A message is printed as one line on a terminal or read by another
// program, so what a user or file supplied must not be able to end the line early (a NUL stops C string
// output), start another one, move the cursor (ESC sequences) or make the line megabytes long.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace duru {

// How many characters of one piece of input a message quotes.
inline constexpr std::size_t kEchoedCharacters = 200;

// The text with every control character (U+0000 to U+001F and U+007F) written as "\u" and four lowercase hex
// digits, and, past `limit` characters, cut and marked with "…". Other bytes pass as they are, so valid UTF-8
// stays valid and a cut never splits a character.
std::string echoed_text(std::string_view text, std::size_t limit = kEchoedCharacters);

// A whole message made safe for one line: control characters escaped as above, nothing cut.
std::string one_line_text(std::string_view text);

}  // namespace duru

// Unicode White_Space at byte positions of UTF-8 text, and trimming it from both ends.
#pragma once

#include <cstddef>
#include <string_view>

namespace duru {

// Byte length of the White_Space character that starts at `pos`, or 0 when there is none.
std::size_t whitespace_at(std::string_view text, std::size_t pos);

// Byte length of the White_Space character that ends right before `end`, or 0 when there is none.
std::size_t whitespace_before(std::string_view text, std::size_t end);

// Byte length of the character (valid or not) that starts at `pos`; 1 for a broken sequence.
std::size_t char_length_at(std::string_view text, std::size_t pos);

std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

}  // namespace duru

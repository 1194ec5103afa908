// UTF-8 decoding and validation, and the Unicode White_Space property.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace duru {

// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

// Decodes UTF-8 text into characters. Returns nothing when the text is not valid UTF-8 (overlong forms,
// surrogates and code points above U+10FFFF included); `bad_byte` then receives the offending byte offset.
std::optional<std::u32string> decode_utf8(std::string_view text, std::size_t* bad_byte = nullptr);

// The byte offset of the first invalid UTF-8 sequence, or nothing when the text is valid.
std::optional<std::size_t> find_invalid_utf8(std::string_view text);

// Appends one character as UTF-8.
void append_utf8(std::string& out, char32_t c);

// Number of characters (Unicode scalar values) of valid UTF-8 text.
std::size_t count_chars(std::string_view text);

}  // namespace duru

// Text lengths in UTF-16 code units and the limit on the length of a text value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/error.hpp"

namespace duru {

// Counted over the UTF-8 bytes: ASCII 1, continuation bytes 0, lead bytes below 0xF0 one, others two.
std::size_t utf16_length(std::string_view text);

// The UTF-16 position of byte n of the text (n on a character boundary): the length of the first n bytes.
// This is what str.pos answers.
inline std::size_t char_index_value(std::string_view text, std::size_t n) { return utf16_length(text.substr(0, n)); }

// The UTF-16 length of `count` copies of a text joined by `separator`, given `base`, the length of the copies
// alone: base + (count - 1) * the separator's length, with a count of 0 taken as 1. Nothing when it does not
// fit in 64 bits. str.repeat checks it before building its result.
std::optional<std::uint64_t> repeat_output_size(std::string_view separator, std::uint64_t count, std::uint64_t base);

// 4096 units, or 40960 from Duru version 6.
inline std::size_t string_length_limit(bool has_version, unsigned version) {
  return has_version && version >= 6 ? 40960 : 4096;
}

// "String is too long N, max allowed length is L." for a text of N units.
EngineError string_too_long_error(std::size_t length, std::size_t limit);

// Fails with "String is too long N, max allowed length is L." when the text is longer than the limit.
Status check_string_length(std::string_view text, std::size_t limit);

}  // namespace duru

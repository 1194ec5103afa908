// Text lengths in UTF-16 code units and the limit on the length of a text value.
#pragma once

#include <cstddef>
#include <string_view>

#include "support/error.hpp"

namespace duru {

// Counted over the UTF-8 bytes: ASCII 1, continuation bytes 0, lead bytes below 0xF0 one, others two.
std::size_t utf16_length(std::string_view text);

// 4096 units, or 40960 from Duru version 6.
inline std::size_t string_length_limit(bool has_version, unsigned version) {
  return has_version && version >= 6 ? 40960 : 4096;
}

// "String is too long N, max allowed length is L." for a text of N units.
EngineError string_too_long_error(std::size_t length, std::size_t limit);

// Fails with "String is too long N, max allowed length is L." when the text is longer than the limit.
Status check_string_length(std::string_view text, std::size_t limit);

}  // namespace duru

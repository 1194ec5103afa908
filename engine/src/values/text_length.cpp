// UTF-16 lengths of UTF-8 text.
#include "values/text_length.hpp"

#include <string>

namespace duru {

// Measures UTF-8 text in UTF-16 units from the byte values alone, without decoding or validating,
// and holds lengths against a limit. A two-byte character counts 1 + 0, a four-byte one 2 + 0 + 0
// + 0.
std::size_t utf16_length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char b : text) {
    if (b < 0x80)
      n += 1;
    else if (b < 0xC0)
      n += 0;
    else if (b < 0xF0)
      n += 1;
    else
      n += 2;
  }
  return n;
}

std::optional<std::uint64_t> repeat_output_size(std::string_view separator, std::uint64_t count, std::uint64_t base) {
  const std::uint64_t joins = count == 0 ? 0 : count - 1;
  const std::uint64_t unit = utf16_length(separator);
  // Dividing tests the bound without overflowing, and the zero check guards the division. Base 10,
  // count 4 and a two-unit separator give 10 + 3 * 2 = 16.
  if (unit != 0 && joins > (UINT64_MAX - base) / unit) return std::nullopt;
  return base + joins * unit;
}

Status check_string_length(std::string_view text, std::size_t limit) {
  // No byte counts more than two units, so short texts skip the count.
  if (text.size() <= limit / 2) return {};
  std::size_t count = utf16_length(text);
  if (count <= limit) return {};
  return string_too_long_error(count, limit);
}

EngineError string_too_long_error(std::size_t length, std::size_t limit) {
  return EngineError("String is too long " + std::to_string(length) + ", max allowed length is " +
                     std::to_string(limit) + ".");
}

}  // namespace duru

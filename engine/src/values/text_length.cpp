// UTF-16 lengths of UTF-8 text.
#include "values/text_length.hpp"

#include <string>

namespace duru {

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

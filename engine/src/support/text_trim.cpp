// Unicode White_Space at byte positions of UTF-8 text, and trimming it from both ends.
#include "support/text_trim.hpp"

#include "support/unicode.hpp"

namespace duru {

// The lead byte's high bits give the length, and each following byte must then have the 10xxxxxx
// form. `pos` must be below `text.size()`, since the first byte is read unchecked.
std::size_t char_length_at(std::string_view text, std::size_t pos) {
  auto b = static_cast<unsigned char>(text[pos]);
  std::size_t len = b < 0x80             ? 1
                    : (b & 0xE0) == 0xC0 ? 2
                    : (b & 0xF0) == 0xE0 ? 3
                    : (b & 0xF8) == 0xF0 ? 4
                                         : 1;
  // A character cut off by the end of the text counts as one byte, which also keeps the loop below
  // in range.
  if (pos + len > text.size()) return 1;
  for (std::size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80) return 1;
  }
  return len;
}

namespace {

// Decodes the well-formed character of `len` bytes at `pos`.
char32_t decode_at(std::string_view text, std::size_t pos, std::size_t len) {
  auto b0 = static_cast<unsigned char>(text[pos]);
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  // Each continuation byte adds six bits: E3 80 80 starts as 3 and becomes 3 << 12, which is
  // U+3000.
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
  return cp;
}

}  // namespace

std::size_t whitespace_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
  std::size_t len = char_length_at(text, pos);
  // A non-ASCII byte of length 1 is a broken sequence. Decoding it would turn a stray 0x85 into
  // U+0085, which is White_Space.
  if (len == 1) return 0;
  return is_white_space(decode_at(text, pos, len)) ? len : 0;
}

std::size_t whitespace_before(std::string_view text, std::size_t end) {
  if (end == 0 || end > text.size()) return 0;
  auto b = static_cast<unsigned char>(text[end - 1]);
  if (b < 0x80) return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
  // Step back over continuation bytes to the lead byte of the last character.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t len = char_length_at(text, start);
  // The character found must end exactly at `end`. For 41 80 the step back lands on 41, whose
  // length 1 stops short of `end`, so the stray byte is not trimmed.
  if (start + len != end || len == 1) return 0;
  return is_white_space(decode_at(text, start, len)) ? len : 0;
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (std::size_t n = whitespace_at(text, pos)) pos += n;
  // At the end of the text `whitespace_at` gives 0, so a text of nothing but white space becomes
  // an empty view.
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (std::size_t n = whitespace_before(text, end)) end -= n;
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

}  // namespace duru

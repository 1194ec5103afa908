// UTF-8 decoding and validation, and the Unicode White_Space property.
#include "support/unicode.hpp"

#include <cstdint>
#include <cstring>

namespace duru {

// Decodes, checks, counts and writes UTF-8, and tests a code point for White_Space. The validity
// rules sit in decode_one; decode_utf8 and find_invalid_utf8 both advance by the length it returns
// and stop where it returns 0, so they report the same offset for the same bad text. append_utf8
// and count_chars do not validate their input.
bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// Decodes one character at `i`; returns its length in bytes, or 0 when the sequence is invalid.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  // The lead byte fixes the length, the first payload bits and the smallest code point that needs
  // that length. A stray continuation byte or one from 0xF8 up matches no pattern.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this must come before the reads below.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC runs through 0x2 and 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms such as C0 80, surrogates and values past the last code point.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

}  // namespace

std::optional<std::u32string> decode_utf8(std::string_view text, std::size_t* bad_byte) {
  std::u32string out;
  // A character takes at least one byte, so this capacity is enough for the whole text.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    std::size_t n = decode_one(text, i, c);
    if (n == 0) {
      if (bad_byte) *bad_byte = i;
      return std::nullopt;
    }
    out.push_back(c);
    i += n;
  }
  return out;
}

std::optional<std::size_t> find_invalid_utf8(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  for (std::size_t i = 0; i < text.size();) {
    // Data files are nearly all ASCII: 32 bytes and then eight at a time while none has its high bit set.
    std::uint64_t word;
    // A block with a high bit set falls through to the eight-byte test and then to single
    // characters; the wide test is tried again after each step. memcpy allows the load at an
    // unaligned offset.
    if (i + 4 * sizeof word <= text.size()) {
      std::uint64_t words[4];
      std::memcpy(words, text.data() + i, sizeof words);
      if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) == 0) {
        i += sizeof words;
        continue;
      }
    }
    if (i + sizeof word <= text.size()) {
      std::memcpy(&word, text.data() + i, sizeof word);
      if ((word & kHighBits) == 0) {
        i += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t c;
    std::size_t n = decode_one(text, i, c);
    if (n == 0) return i;
    i += n;
  }
  return std::nullopt;
}

// The ranges mirror the minimums in decode_one, so each character gets its shortest form: 0x20AC
// becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Counts the bytes that are not continuation bytes, which is the number of characters if the text
// is valid UTF-8.
std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (char ch : text) {
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace duru

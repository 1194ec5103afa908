// UUIDs as text.
#include "common/uuid_text.hpp"

#include <optional>

namespace duru::trader {
namespace {

// Turns UUID text into bytes and back. parse_uuid_text picks the written form from length and
// prefix, read_digits checks it character by character through hex_digit, and uuid_text prints
// lower case, so parsing and printing again brings an accepted spelling to the canonical one.
std::optional<unsigned char> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  return std::nullopt;
}

bool is_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// The 16 bytes of 32 digits, hyphens at the canonical places when `hyphenated`.
std::optional<UuidBytes> read_digits(std::string_view text, bool hyphenated) {
  if (text.size() != (hyphenated ? 36u : 32u)) return std::nullopt;
  UuidBytes bytes{};
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hyphenated && is_hyphen_position(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const auto value = hex_digit(text[i]);
    if (!value) return std::nullopt;
    // Two digits fill a byte, high half first: "a7" gives 0xA0, then 0xA0 | 0x07 = 0xA7. `digit`
    // does not count hyphens, so they cannot shift the pairing.
    bytes[digit / 2] = static_cast<unsigned char>(bytes[digit / 2] | (digit % 2 == 0 ? *value << 4 : *value));
    ++digit;
  }
  return bytes;
}

}  // namespace

void mark_uuid_v4(UuidBytes& bytes) {
  // For example, 0xB3 in byte 6 becomes 0x43, and 0xF5 in byte 8 becomes 0xB5.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
}

std::string uuid_text(const UuidBytes& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // These are byte indexes, not text positions: four bytes have written 8 digits, so the first
    // hyphen lands at position 8, the others at 13, 18 and 23.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

Result<UuidBytes> parse_uuid_text(std::string_view text, std::string_view what) {
  std::optional<UuidBytes> bytes;
  if (text.size() == 32) {
    bytes = read_digits(text, false);
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    bytes = read_digits(text.substr(1, 36), true);
  } else if (text.starts_with("urn:uuid:")) {
    bytes = read_digits(text.substr(9), true);
  } else {
    // Text of a wrong length also ends up here and is refused by the length test in read_digits.
    bytes = read_digits(text, true);
  }
  if (!bytes) return EngineError(std::string(what) + " is not a UUID");
  return *bytes;
}

}  // namespace duru::trader

// Hexadecimal encoding and decoding.
#include "common/hex_text.hpp"

namespace duru::trader {

namespace {

// Bytes and digit pairs are converted high digit first. hex_value marks a non-digit with -1, which
// hex_decode tests before it combines a pair.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string hex_encode(const unsigned char* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // 0xAF gives 'a' from the upper four bits, then 'f' from the lower four.
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

Status hex_decode(std::string_view text, std::vector<unsigned char>& out) {
  out.clear();
  // An even length makes text[i + 1] below valid; empty text decodes to no bytes.
  if (text.size() % 2 != 0) return EngineError("odd number of hex digits");
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_value(text[i]);
    const int low = hex_value(text[i + 1]);
    if (high < 0 || low < 0) {
      // Bytes decoded before the bad digit are discarded, so a failure leaves no partial output.
      out.clear();
      return EngineError("invalid hex character");
    }
    out.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return {};
}

}  // namespace duru::trader

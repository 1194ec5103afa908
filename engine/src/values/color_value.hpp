// The payload of a colour value: an rgb triple and how opaque it is.
#pragma once

#include <cstdint>

namespace duru {

// Either an alpha byte (from a literal, a named colour, or transparency 0/100) or a transparency strictly
// between 0 and 100 kept exactly as the script asked for it; the two are never converted into each other.
struct ColorOpacity {
  enum class Kind : std::uint8_t { HexByte = 0, RequestedTransparency = 1 };
  Kind kind = Kind::HexByte;
  std::uint8_t alpha = 255;
  double transparency = 0.0;

  static ColorOpacity hex_byte(std::uint8_t a) { return {Kind::HexByte, a, 0.0}; }
  static ColorOpacity requested(double t) { return {Kind::RequestedTransparency, 0, t}; }
};

struct ColorValue {
  std::uint32_t rgb = 0;  // 0xRRGGBB
  ColorOpacity opacity;
};

}  // namespace duru

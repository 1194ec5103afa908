// Colour literal parsing and the named palettes.
#include "values/color_components.hpp"

#include <cstdint>

namespace duru {

namespace {

// Turns colour text into a ColorValue by two separate routes. Literals are decoded digit pair by
// digit pair through hex_digit, whose -1 marks a character that is no hex digit; names are found
// by a linear scan of a fixed table. Both routes store opacity as an alpha byte, not as a
// requested transparency.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct NamedColor {
  std::string_view name;
  std::uint32_t newer;
  std::uint32_t older;
};

// Only red, teal and yellow differ between the two palettes. A name added here must have 3 to 7
// letters, or the length check in lookup_named_color hides it.
constexpr NamedColor kNamedColors[] = {
    {"aqua", 0x00BCD4, 0x00BCD4},    {"black", 0x363A45, 0x363A45},  {"blue", 0x2196F3, 0x2196F3},
    {"fuchsia", 0xE040FB, 0xE040FB}, {"gray", 0x787B86, 0x787B86},   {"green", 0x4CAF50, 0x4CAF50},
    {"lime", 0x00E676, 0x00E676},    {"maroon", 0x880E4F, 0x880E4F}, {"navy", 0x311B92, 0x311B92},
    {"olive", 0x808000, 0x808000},   {"orange", 0xFF9800, 0xFF9800}, {"purple", 0x9C27B0, 0x9C27B0},
    {"red", 0xF23645, 0xFF5252},     {"silver", 0xB2B5BE, 0xB2B5BE}, {"teal", 0x089981, 0x00897B},
    {"white", 0xFFFFFF, 0xFFFFFF},   {"yellow", 0xFDD835, 0xFFEB3B},
};

}  // namespace

Result<ColorValue> parse_color_literal(std::string_view text) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return EngineError("invalid color literal");
  std::uint32_t bytes[4] = {0, 0, 0, 255};
  // Both accepted lengths are odd, so i + 1 stays inside the text. For "#FF8000", i = 1, 3, 5
  // fills bytes 0 to 2 with 255, 128, 0 and the alpha keeps its initial 255.
  for (std::size_t i = 1; i < text.size(); i += 2) {
    int hi = hex_digit(text[i]);
    int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return EngineError("invalid color literal");
    bytes[(i - 1) / 2] = static_cast<std::uint32_t>(hi * 16 + lo);
  }
  ColorValue c;
  c.rgb = (bytes[0] << 16) | (bytes[1] << 8) | bytes[2];
  c.opacity = ColorOpacity::hex_byte(static_cast<std::uint8_t>(bytes[3]));
  return c;
}

std::optional<ColorValue> lookup_named_color(std::string_view name, bool has_version, unsigned version) {
  if (name.size() < 3 || name.size() > 7) return std::nullopt;
  bool newer = has_version && version >= 6;
  for (const NamedColor& n : kNamedColors) {
    if (n.name == name) {
      ColorValue c;
      c.rgb = newer ? n.newer : n.older;
      c.opacity = ColorOpacity::hex_byte(255);
      return c;
    }
  }
  return std::nullopt;
}

}  // namespace duru

// Equality and type names of input values, and the name checks of price sources and colours.
#include "setup/input_value.hpp"

#include <array>

namespace duru {

// Compares input values, spells the type name of an input kind, and checks texts against the fixed
// price sources, colour names and hex colour form. The functions share no state and do not call
// one another. Equality reads just the payload field that the kind selects, so leftovers in the
// other fields cannot make two values differ. The two name checks match whole names in exact case,
// so "Close" is not a source.
bool operator==(const InputValue& a, const InputValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case InputValueKind::Number:
      return a.number == b.number;
    case InputValueKind::Bool:
      return a.boolean == b.boolean;
    // Texts are compared as written, so color.red and a hex spelling of the same colour are
    // unequal.
    default:
      return a.text == b.text;
  }
}

std::string input_type_name(const InputKind& kind) {
  switch (kind.tag) {
    case InputKindTag::Int:
      return "int";
    case InputKindTag::Float:
      return "float";
    case InputKindTag::Bool:
      return "bool";
    case InputKindTag::String:
      return "string";
    case InputKindTag::Source:
      return "source";
    case InputKindTag::Color:
      return "color";
    case InputKindTag::Enum:
      break;
  }
  // An enum_type of Mode gives "enum:Mode".
  return "enum:" + kind.enum_type;
}

bool is_price_source_name(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kSources = {"open", "high", "low",   "close",
                                                               "hl2",  "hlc3", "ohlc4", "hlcc4"};
  for (std::string_view s : kSources) {
    if (s == name) return true;
  }
  return false;
}

bool is_named_color(std::string_view name) {
  static constexpr std::array<std::string_view, 17> kNames = {
      "aqua", "black",  "blue",   "fuchsia", "gray",   "green", "lime",  "maroon", "navy",
      "olive", "orange", "purple", "red",     "silver", "teal",  "white", "yellow"};
  for (std::string_view n : kNames) {
    if (n == name) return true;
  }
  return false;
}

bool is_hex_color_text(std::string_view text) {
  // The size test comes first, so text[0] is never read from an empty text.
  if (text.size() != 7 && text.size() != 9) return false;
  if (text[0] != '#') return false;
  for (char c : text.substr(1)) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace duru

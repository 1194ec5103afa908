// Typed input values and the kinds an input call declares, shared by the input scan and the documents that
// carry input values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace duru {

// The codes are stable: the runtime-options and input-sites documents name the kinds by them.
enum class InputValueKind : std::uint8_t { Number = 0, Bool = 1, String = 2, Source = 3, Color = 4, Enum = 5 };

// One value of an input. Numbers use `number`, bools `boolean`, every other kind `text` (a source name such
// as close, a colour "#RRGGBB" or color.red, an enum member Mode.Fast).
struct InputValue {
  InputValueKind kind = InputValueKind::Number;
  double number = 0;
  bool boolean = false;
  std::string text;

  static InputValue of_number(double v) { return InputValue{InputValueKind::Number, v, false, {}}; }
  static InputValue of_bool(bool v) { return InputValue{InputValueKind::Bool, 0, v, {}}; }
  static InputValue of_text(InputValueKind kind, std::string v) { return InputValue{kind, 0, false, std::move(v)}; }

  bool is_number() const { return kind == InputValueKind::Number; }

  // Kinds equal and payloads equal: numbers as floats (2 equals 2.0, NaN equals nothing), texts byte for byte.
  friend bool operator==(const InputValue& a, const InputValue& b);
};

enum class InputKindTag : std::uint8_t { Int, Float, Bool, String, Source, Color, Enum };

// What an input call declares; an enum input carries its enum type's name.
struct InputKind {
  InputKindTag tag = InputKindTag::Int;
  std::string enum_type;

  bool is_numeric() const { return tag == InputKindTag::Int || tag == InputKindTag::Float; }
  friend bool operator==(const InputKind&, const InputKind&) = default;
};

// "int", "float", "bool", "string", "source", "color", or "enum:" and the type name.
std::string input_type_name(const InputKind& kind);

// What is proved about an expression: its kind, and its value when that is known too.
struct InputConstant {
  InputKind kind;
  std::optional<InputValue> value;

  bool has_number() const { return value && value->is_number(); }
};

// open, high, low, close, hl2, hlc3, ohlc4 or hlcc4.
bool is_price_source_name(std::string_view name);

// One of the 17 colour names that follow "color." (aqua ... yellow).
bool is_named_color(std::string_view name);

// "#" and exactly 6 or 8 hexadecimal digits of either case.
bool is_hex_color_text(std::string_view text);

}  // namespace duru

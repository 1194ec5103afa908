// Formatted value text: number presets and patterns, arrays and matrices.
#include "builtins/str/collection_text.hpp"

#include <charconv>
#include <cmath>

#include "builtins/str/number_pattern.hpp"
#include "support/number_text.hpp"
#include "values/array_value.hpp"
#include "values/object_value.hpp"
#include "values/value_text.hpp"

namespace duru {

namespace {

// Turns values into text by recursion over their kind. Numbers go through a preset, a pattern or
// the plain form, arrays and matrices recurse into their elements, and other values are passed on
// to the general value printer. The text grows in one string shared by the whole recursion, and an
// error at any depth ends it.
constexpr double kVanishing = 5e-11;

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The one required integer digit keeps the leading zero: 0.5 with two fixed decimals prints as
// "0.50", not ".50".
std::string under(double x, std::uint64_t max_decimals, std::uint64_t min_decimals) {
  return format_number_with_pattern(x, NumberPattern{max_decimals, min_decimals, 1, false, PatternKind::Plain});
}

// The text of a number without a format: at most ten decimals, and nothing but "0" for a vanishing value.
std::string unformatted_number(double x) {
  if (std::isnan(x) || std::isinf(x)) return shortest_decimal_text(x);
  // The limit is half a unit of the tenth decimal, the last one this form prints.
  if (std::fabs(x) <= kVanishing) return "0";
  std::string text = shortest_decimal_text(x);
  std::size_t point = text.find('.');
  if (point == std::string::npos || text.size() - point - 1 < 11) return text;
  // The integer part of a double has at most 309 digits, so sign, point and ten decimals fit
  // easily.
  char buf[400];
  // The sum 0.1 + 0.2 has 17 decimals in its shortest text; here it becomes "0.3000000000" and
  // then "0.3". Because a point is written, the trimming of zeros stops there and leaves those of
  // the integer part alone.
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 10);
  std::string out(buf, static_cast<std::size_t>(res.ptr - buf));
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  if (out == "-0") out = "0";
  return out;
}

// The count of decimals a tick needs: the smallest k up to 7 that makes tick x 10^k whole, else 8.
std::uint64_t tick_decimals(double tick) {
  double scale = 1.0;
  for (std::uint64_t k = 0; k <= 7; ++k, scale *= 10.0) {
    double scaled = tick * scale;
    // The tolerance absorbs binary error: 0.07 times 100 is slightly more than 7 and still counts
    // as whole. A tick of 0.25 gives 0.25, 2.5 and 25, so the answer is 2.
    if (std::fabs(scaled - std::round(scaled)) < 1e-9) return k;
  }
  return 8;
}

// The preset names are tried first, then the text is read as a pattern. A text that is neither is
// not an error: the number is printed as if the format carried no instructions.
std::string formatted_number(double x, std::string_view format, double tick) {
  if (std::isnan(x) || std::isinf(x)) return shortest_decimal_text(x);
  format = trim(format);
  if (format == "format.volume") {
    // The unit is chosen by magnitude, so negative volumes scale too: 1500 prints as "1.5K" and
    // -2500000 as "-2.5M".
    double a = std::fabs(x);
    if (a >= 1e12) return under(x / 1e12, 3, 0) + "T";
    if (a >= 1e9) return under(x / 1e9, 3, 0) + "B";
    if (a >= 1e6) return under(x / 1e6, 3, 0) + "M";
    if (a >= 1000) return under(x / 1000, 3, 0) + "K";
    return under(x, 0, 0);
  }
  if (format == "format.mintick" || format == "format.price") {
    // With a tick of 0.25, 101.3 is 405.2 ticks, rounds to 405 and prints as "101.25". A zero,
    // negative or non-finite tick leaves x as it is and prints two decimals.
    bool usable = tick > 0 && std::isfinite(tick);
    if (usable) x = std::round(x / tick) * tick;
    std::uint64_t d = usable ? tick_decimals(tick) : 2;
    return under(x, d, d);
  }
  // This preset does not scale: 12.5 prints as "12.50%". A percent pattern below multiplies by 100
  // first, so 0.125 under "0.0%" gives "12.5%".
  if (format == "format.percent") return under(x, 2, 2) + "%";
  if (format == "format.inherit") return under(x, 10, 0);
  NumberPattern pattern = parse_number_pattern(format);
  switch (pattern.kind) {
    case PatternKind::Plain:
      return format_number_with_pattern(x, pattern);
    case PatternKind::Percent:
      return format_number_with_pattern(x * 100, pattern) + "%";
    case PatternKind::NotAPattern:
      break;
  }
  double whole = std::trunc(x);
  if (std::fabs(x - whole) <= 1e-12) {
    char buf[400];
    // A tiny negative x truncates to negative zero, which would print as "-0"; it is replaced by
    // plain zero.
    auto res = std::to_chars(buf, buf + sizeof buf, whole == 0 ? 0.0 : whole, std::chars_format::fixed, 0);
    return std::string(buf, static_cast<std::size_t>(res.ptr - buf));
  }
  return shortest_decimal_text(x);
}

// Declared ahead because arrays and their elements print through each other.
Status append_collection_text(std::string& out, const Value& value, std::optional<std::string_view> format,
                              double tick);

Status append_array_text(std::string& out, const ArrayStorage& array, std::optional<std::string_view> format,
                         double tick) {
  auto [start, len] = array_visible_range(array);
  const Value* items = array_element_storage(array).data() + start;
  // The check covers the whole array before its bracket is written. It also means that an array
  // nested in an array is refused under a format, while without one it prints recursively.
  if (format) {
    for (std::size_t i = 0; i < len; ++i)
      if (!items[i].is_number() && !items[i].is_na())
        return EngineError("str.tostring numeric format requires a numeric array");
  }
  out.push_back('[');
  for (std::size_t i = 0; i < len; ++i) {
    if (i) out += ", ";
    DURU_TRY(append_collection_text(out, items[i], format, tick));
  }
  out.push_back(']');
  return {};
}

Status append_collection_text(std::string& out, const Value& value, std::optional<std::string_view> format,
                              double tick) {
  switch (value.kind()) {
    case ValueKind::Na:
      out += "NaN";
      return {};
    case ValueKind::Number:
      out += format ? formatted_number(value.as_number(), *format, tick) : unformatted_number(value.as_number());
      return {};
    case ValueKind::Array:
      return append_array_text(out, value.array(), format, tick);
    case ValueKind::Object: {
      const ObjectData& object = value.object();
      // Objects of other types leave the switch and print through append_value_text.
      if (object.type_name != "matrix") break;
      const Value* rows = object.fields ? object.fields->find("rows") : nullptr;
      if (!rows || !rows->is(ValueKind::Array)) return EngineError("matrix string conversion requires rows");
      auto [start, len] = array_visible_range(rows->array());
      const Value* items = array_element_storage(rows->array()).data() + start;
      // The rows array itself gets no brackets and no numeric check; each row does when it is
      // printed as an array. Two rows give "[1, 2]" and "[3, 4]" on separate lines.
      for (std::size_t i = 0; i < len; ++i) {
        if (i) out.push_back('\n');
        DURU_TRY(append_collection_text(out, items[i], format, tick));
      }
      return {};
    }
    default:
      break;
  }
  return append_value_text(out, value);
}

}  // namespace

Result<std::string> collection_to_string(const Value& value, std::optional<std::string_view> format, double tick) {
  std::string out;
  DURU_TRY(append_collection_text(out, value, format, tick));
  return out;
}

}  // namespace duru

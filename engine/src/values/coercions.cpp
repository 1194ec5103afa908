// Value coercions and the text-to-number grammar.
#include "values/coercions.hpp"

#include "support/decimal_to_double.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace duru {

// Converts runtime values to bools and doubles, and returns an error for kinds that have no such
// reading. Na is accepted by both conversions, as false and as NaN. Strings become numbers through
// parse_number_text, which checks the whole grammar before decimal_to_double runs. The bulk
// conversion copies numbers directly and sends other kinds through to_number_of_other_kind,
// stopping at the first error.
Result<bool> to_bool(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Number: {
      double d = value.as_number();
      // NaN compares unequal to zero, so without the second test it would count as true.
      return d != 0.0 && !std::isnan(d);
    }
    case ValueKind::Bool:
      return value.as_bool();
    case ValueKind::String:
      // Only the length matters: "false" and "0" are both true.
      return !value.as_text().empty();
    case ValueKind::Na:
      return false;
    case ValueKind::Void:
      return EngineError("cannot use void as a bool");
    case ValueKind::Tuple:
      return EngineError("cannot coerce tuple to bool");
    case ValueKind::Array:
      return EngineError("cannot coerce array to bool");
    case ValueKind::Map:
      return EngineError("cannot coerce map to bool");
    case ValueKind::Object:
      return EngineError("cannot coerce object to bool");
    case ValueKind::VisualHandle:
      return EngineError("cannot coerce visual handle to bool");
    case ValueKind::DisplayOptions:
      return EngineError("cannot coerce display options to bool");
    case ValueKind::Color:
      return EngineError("cannot coerce color to bool");
    case ValueKind::Direction:
      return EngineError("cannot coerce trade direction to bool");
  }
  return EngineError("cannot coerce value to bool");
}

Result<double> to_number_of_other_kind(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Number:
      return value.as_number();
    case ValueKind::Bool:
      return value.as_bool() ? 1.0 : 0.0;
    case ValueKind::String: {
      // The text must be a number from end to end; surrounding spaces make it fail.
      auto parsed = parse_number_text(value.as_text());
      if (!parsed) return std::move(parsed).error().with_context("failed to coerce string to number");
      return *parsed;
    }
    case ValueKind::Na:
      return std::numeric_limits<double>::quiet_NaN();
    case ValueKind::Void:
      return EngineError("cannot use void as a number");
    case ValueKind::Tuple:
      return EngineError("cannot coerce tuple to number");
    case ValueKind::Array:
      return EngineError("cannot coerce array to number");
    case ValueKind::Map:
      return EngineError("cannot coerce map to number");
    case ValueKind::Object:
      return EngineError("cannot coerce object to number");
    case ValueKind::VisualHandle:
      return EngineError("cannot coerce visual handle to number");
    case ValueKind::DisplayOptions:
      return EngineError("cannot coerce display options to number");
    case ValueKind::Color:
      return EngineError("cannot coerce color to number");
    case ValueKind::Direction:
      return EngineError("cannot coerce trade direction to number");
  }
  return EngineError("cannot coerce value to number");
}

namespace {

// The second argument must already be lower case, as only the first is folded, and only for ASCII
// letters.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

Result<double> parse_number_text(std::string_view text) {
  if (text.empty()) return EngineError("cannot parse float from empty string");
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  std::string_view rest = text.substr(i);
  // The words are matched before the digit scan, which would refuse them for having no digits. A
  // sign is allowed, so "-Inf" gives negative infinity.
  if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity")) {
    double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }
  if (equals_ignoring_case(rest, "nan")) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    return negative ? -nan : nan;
  }
  // The grammar is checked here; the conversion then only sees text known to be a plain decimal number.
  std::size_t p = i;
  // Counts digits on both sides of the point together, so "5." and ".5" pass while "." and a lone
  // sign fail.
  std::size_t digits = 0;
  while (p < text.size() && is_digit(text[p])) ++p, ++digits;
  if (p < text.size() && text[p] == '.') {
    ++p;
    while (p < text.size() && is_digit(text[p])) ++p, ++digits;
  }
  if (digits == 0) return EngineError("invalid float literal");
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
    std::size_t exp_digits = 0;
    while (p < text.size() && is_digit(text[p])) ++p, ++exp_digits;
    // An exponent mark needs at least one digit after its optional sign: "1e+5" passes, "1e" and
    // "1e+" do not.
    if (exp_digits == 0) return EngineError("invalid float literal");
  }
  // Anything left over is an error, so "1.5x" is not read as 1.5.
  if (p != text.size()) return EngineError("invalid float literal");
  // Passes the full text, including the sign skipped by the scan.
  return decimal_to_double(text);
}

Status ensure_not_void_slow(const Value& value) {
  if (value.is_void()) return EngineError("cannot use void as a value");
  if (value.is(ValueKind::Tuple)) {
    // Goes through ensure_not_void for each item, so a void inside a nested tuple is found too.
    for (const Value& item : value.tuple_items()) DURU_TRY(ensure_not_void(item));
  }
  return {};
}

Result<std::vector<double>> values_to_f64_vec(std::span<const Value> values) {
  // Sized up front because values_to_f64 writes through a raw pointer and cannot grow the vector.
  std::vector<double> out(values.size());
  DURU_TRY(values_to_f64(values, out.data()));
  return out;
}

// The caller provides room for values.size() doubles. On an error the entries before the failing
// value have already been written, so the buffer is then only partly filled.
Status values_to_f64(std::span<const Value> values, double* out) {
  for (const Value& v : values) {
    // Numbers, by far the commonest, are copied without going through a Result.
    if (v.is_number()) {
      *out++ = v.as_number();
      continue;
    }
    DURU_TRY_ASSIGN(*out++, to_number_of_other_kind(v));
  }
  return {};
}

}  // namespace duru

// Number texts of public market answers.
#include "exchanges/market_data/market_numbers.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "exchanges/venue_fields.hpp"
#include "support/decimal_to_double.hpp"

namespace duru::trader {
namespace {

// Reduces a JSON number or text to one text first and checks that text character by character
// afterwards, so that bare and quoted numbers meet the same rules. Integers are accumulated by
// hand with a range check on each digit. Floating-point values must match a decimal grammar before
// they are handed to decimal_to_double.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// [+-] digits [. digits] [(e|E) [+-] digits], at least one mantissa digit.
bool is_decimal_float_text(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  // Digits on both sides of the point count together, so "5." and ".5" pass while "." and "+" do
  // not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  // Anything left over, even a trailing space, refuses the text.
  return i == text.size();
}

}  // namespace

Result<std::string> read_numeric_text(const nlohmann::json& value) {
  // A text passes through unchecked, even an empty one; both callers below validate it themselves.
  if (value.is_string()) return value.get<std::string>();
  std::optional<std::string> number = json_number_text(value);
  if (!number) return EngineError("expected a numeric string or number");
  return std::move(*number);
}

Result<std::int64_t> read_json_integer(const nlohmann::json& value) {
  DURU_TRY_ASSIGN(const std::string text, read_numeric_text(value));
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return EngineError("invalid integer");
  // Accumulated as a negative number, whose range holds the smallest 64-bit integer.
  std::int64_t accumulated = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : digits) {
    if (!is_digit(c)) return EngineError("invalid integer");
    const int digit = c - '0';
    // The first test keeps the multiplication in the second from overflowing. At
    // -922337203685477580 a further digit 8 still fits and gives the minimum, while a 9 is
    // refused.
    if (accumulated < kMin / 10 || accumulated * 10 < kMin + digit) return EngineError("invalid integer");
    accumulated = accumulated * 10 - digit;
  }
  if (negative) return accumulated;
  // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign must be
  // refused before the negation overflows.
  if (accumulated == kMin) return EngineError("invalid integer");
  return -accumulated;
}

Result<double> parse_ohlcv_number(const nlohmann::json& value) {
  DURU_TRY_ASSIGN(const std::string text, read_numeric_text(value));
  if (!is_decimal_float_text(text)) return EngineError("invalid OHLCV number");
  return decimal_to_double(text);
}

}  // namespace duru::trader

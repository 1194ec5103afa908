// Parsing the number fields of feed files.
#include "feed_numbers.hpp"

#include <limits>

#include "support/decimal_to_double.hpp"

namespace duru::charter {

namespace {

// Each parser accepts a whole field or refuses it: nothing is trimmed and no trailing text is
// ignored. Integers are built digit by digit as an unsigned magnitude under a limit that depends
// on the sign. Floats have their spelling checked here first, and only then does decimal_to_double
// convert them.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The second text must already be lower case; only ASCII letters of the first are folded.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Expects the sign to be gone already. "5." and ".5" pass, while "." and "e5" fail for want of a
// digit and "1e" for want of an exponent.
bool is_decimal(std::string_view s) {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  // Anything left over refuses the text: "1.2.3" stops at its second point.
  return i == s.size();
}

}  // namespace

Result<std::int64_t> parse_feed_integer(std::string_view text) {
  if (text.empty()) return EngineError("cannot parse integer from empty string");
  bool negative = false;
  std::string_view digits = text;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return EngineError("invalid digit found in string");
  // The negative range reaches one further than the positive.
  const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
  std::uint64_t magnitude = 0;
  for (char c : digits) {
    if (!is_digit(c)) return EngineError("invalid digit found in string");
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the magnitude cannot wrap. With 922337203685477580 so far and a
    // positive sign, a 7 still fits but an 8 is refused.
    if (magnitude > (limit - d) / 10)
      return EngineError(negative ? "number too small to fit in target type" : "number too large to fit in target type");
    magnitude = magnitude * 10 + d;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // The lowest value's magnitude does not fit the signed type, so one less is negated and the last
  // 1 subtracted afterwards. Zero is handled apart because subtracting 1 from it would wrap.
  return magnitude == 0 ? std::int64_t{0} : -static_cast<std::int64_t>(magnitude - 1) - 1;
}

Result<double> parse_feed_float(std::string_view text) {
  if (text.empty()) return EngineError("cannot parse float from empty string");
  std::string_view body = text;
  const bool negative = body[0] == '-';
  if (body[0] == '+' || body[0] == '-') body.remove_prefix(1);
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (equals_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (!is_decimal(body)) return EngineError("invalid float literal");
  // The full text is converted, sign included; the stripped body served only for the checks.
  return decimal_to_double(text);
}

}  // namespace duru::charter

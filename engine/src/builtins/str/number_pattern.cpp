// Reading numeric patterns and printing numbers by them.
#include "builtins/str/number_pattern.hpp"

#include <cmath>

#include "support/number_text.hpp"

namespace duru {

namespace {

// Splits number formatting into two steps: a pattern text is reduced to digit counts and flags,
// and a number is then printed from those alone. Printing works on decimal text instead of
// arithmetic: it cuts the digits at the last wanted decimal, rounds by carrying through the
// characters, and puts sign, grouping and point back at the end.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return trim_end(s);
}

}  // namespace

NumberPattern parse_number_pattern(std::string_view text) {
  // The kind starts as NotAPattern and is set last, so each early return below reports a text that
  // is no pattern.
  NumberPattern p;
  text = trim(text);
  if (text.empty()) return p;
  bool percent = false;
  if (text.back() == '%') {
    percent = true;
    // Blanks before the sign are allowed, so "0.0 %" is a percent pattern; a "%" alone is not.
    text = trim_end(text.substr(0, text.size() - 1));
    if (text.empty()) return p;
  }
  std::size_t point = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '#' && c != ',' && c != '.' && c != '0') return p;
    if (c == '.') {
      if (point != std::string_view::npos) return p;
      point = i;
    }
  }
  std::string_view integer = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  p.max_decimals = fraction.size();
  // The rightmost "0" decides how many decimals are fixed: "#.0#" gives at most 2 and at least 1,
  // "#.#0" gives 2 and 2.
  std::size_t last_zero = fraction.rfind('0');
  p.min_decimals = last_zero == std::string_view::npos ? 0 : last_zero + 1;
  for (char c : integer)
    if (c == '0') ++p.min_integer_digits;
  // A comma only switches grouping on; where it stands makes no difference.
  p.grouping = integer.find(',') != std::string_view::npos;
  p.kind = percent ? PatternKind::Percent : PatternKind::Plain;
  return p;
}

std::string format_number_with_pattern(double x, const NumberPattern& pattern) {
  if (std::isnan(x) || std::isinf(x)) return shortest_decimal_text(x);
  const std::string text = shortest_decimal_text(std::fabs(x));
  std::size_t point = text.find('.');
  std::string_view integer_digits(text.data(), point == std::string::npos ? text.size() : point);
  std::string_view fraction_digits =
      point == std::string::npos ? std::string_view() : std::string_view(text).substr(point + 1);

  // The pattern may ask for more decimals than any number has; past the shortest digits they are all zeros.
  const std::size_t m = static_cast<std::size_t>(pattern.max_decimals);
  // Integer and kept decimals form one digit string without a point, so a carry can run from the
  // decimals into the integer part.
  std::string digits(integer_digits);
  if (fraction_digits.size() >= m) {
    digits.append(fraction_digits.substr(0, m));
  } else {
    digits.append(fraction_digits);
    digits.append(m - fraction_digits.size(), '0');
  }
  if (fraction_digits.size() > m && fraction_digits[m] >= '5') {
    // 0.996 with two decimals starts as "099"; the 6 turns the nines to zeros and raises the first
    // digit, giving "100", which is split into "1" and "00".
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    // When the digits are all nines the string grows: 99.96 with one decimal goes from "999" to
    // "1000". The split below counts from the end and so still finds the point.
    if (i == 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[i - 1];
  }
  bool all_zero = digits.find_first_not_of('0') == std::string::npos;

  std::string integer = digits.substr(0, digits.size() - m);
  std::string fraction = digits.substr(digits.size() - m);
  while (fraction.size() > pattern.min_decimals && fraction.back() == '0') fraction.pop_back();
  if (integer.size() < pattern.min_integer_digits)
    integer.insert(0, static_cast<std::size_t>(pattern.min_integer_digits) - integer.size(), '0');
  // A pattern such as ".00" asks for no integer digit, so 0.5 prints as ".50". With no fixed
  // decimals, as in "#.##", the zero stays, and 0 does not become an empty text.
  if (integer == "0" && pattern.min_integer_digits == 0 && pattern.min_decimals != 0) integer.clear();

  std::string out;
  // For -0.001 with two fixed decimals a Plain pattern prints "0.00", a Percent one "-0.00".
  if (x < 0 && (!all_zero || pattern.kind == PatternKind::Percent)) out.push_back('-');
  for (std::size_t i = 0; i < integer.size(); ++i) {
    std::size_t remaining = integer.size() - i;
    // Counting the digits still to come puts commas into 1234567 where 6 and 3 remain. Padding
    // zeros are grouped as well: 7 under "0,000" gives "0,007".
    if (pattern.grouping && i > 0 && remaining % 3 == 0) out.push_back(',');
    out.push_back(integer[i]);
  }
  if (!fraction.empty()) {
    out.push_back('.');
    out += fraction;
  }
  return out;
}

}  // namespace duru

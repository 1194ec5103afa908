// Numeric patterns such as "#,##0.00" or "0.0%": reading them, and printing a number by one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace duru {

enum class PatternKind : std::uint8_t { Plain = 0, Percent = 1, NotAPattern = 2 };

struct NumberPattern {
  std::uint64_t max_decimals = 0;        // most digits after the point
  std::uint64_t min_decimals = 0;        // trailing zeros are kept up to this many digits after the point
  std::uint64_t min_integer_digits = 0;  // the integer part is left-padded with zeros to this many digits
  bool grouping = false;                 // "," between groups of three integer digits
  PatternKind kind = PatternKind::NotAPattern;
};

// Never fails: a text that is not made of "#", ",", "." and "0" (with one optional trailing "%") and at most
// one ".", or that is empty, gives NotAPattern.
NumberPattern parse_number_pattern(std::string_view text);

// The number printed under a Plain or Percent pattern (the caller multiplies by 100 and appends "%" for a
// percent pattern; the kind only decides the sign of a negative number that rounds to zero). Rounding works on
// the shortest decimal digits of the number, halves away from zero: 9.995 under "0.00" gives "10.00".
std::string format_number_with_pattern(double x, const NumberPattern& pattern);

}  // namespace duru

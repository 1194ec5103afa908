// The shortest decimal digits of a double: the fewest significant digits that read back to the same value,
// and among as few digits the one nearest the value (the even one of two as near), as std::to_chars chooses
// them.
//
// Every number text the programs print goes through these digits, and a backtest's document holds millions
// of them, so they are found without the general conversion's detour: the value is scaled by a power of ten
// held as a 128-bit fraction, which brings the value and the two ends of the interval of decimals that read
// back to it to a fixed point where the candidates of the shortest length and the one below can be compared
// with the ends directly (three 64 x 128-bit products and a few comparisons). The powers' table and the
// integer forms of the logarithms are exact over the whole range of doubles; the results match
// std::to_chars digit for digit.
#pragma once

#include <cstdint>

namespace duru {

// A positive decimal `significand * 10^exponent` whose significand has no trailing zero.
struct ShortestDecimal {
  std::uint64_t significand = 0;
  int exponent = 0;
};

// The shortest digits of a finite, nonzero value's magnitude (the sign is left to the caller).
ShortestDecimal shortest_decimal(double value);

// Writes the decimal digits of `value` (1 to 20 of them) at `out`; the position after the last.
char* write_decimal_digits(char* out, std::uint64_t value);

// How many decimal digits `value` has (1 for 0).
int decimal_digit_count(std::uint64_t value);

}  // namespace duru

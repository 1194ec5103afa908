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

#include <bit>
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
// The same for a caller that has already counted them: `count` is decimal_digit_count(value).
char* write_decimal_digits(char* out, std::uint64_t value, int count);

// Writes the eight digits of a value below 10^8 at `at`, leading zeros included.
void write_eight_digits(char* at, std::uint32_t value);

// How many decimal digits `value` has (1 for 0). Inline: the number writers count the digits of every value
// they write.
inline int decimal_digit_count(std::uint64_t value) {
  static constexpr std::uint64_t kPowers[20] = {1u,
                                                10u,
                                                100u,
                                                1000u,
                                                10000u,
                                                100000u,
                                                1000000u,
                                                10000000u,
                                                100000000u,
                                                1000000000u,
                                                10000000000u,
                                                100000000000u,
                                                1000000000000u,
                                                10000000000000u,
                                                100000000000000u,
                                                1000000000000000u,
                                                10000000000000000u,
                                                100000000000000000u,
                                                1000000000000000000u,
                                                10000000000000000000u};
  // floor(log10(2^bits)) is the digit count less one or two; one comparison settles it.
  const int bits = std::bit_width(value | 1);
  const int guess = (bits * 1233) >> 12;
  return guess + ((value | 1) >= kPowers[guess] ? 1 : 0);
}

}  // namespace duru

// The trader's exact decimal number: prices, quantities and money.
//
// A Decimal is a sign, an unsigned 96-bit mantissa and a scale of 0 to 28: the value is the mantissa divided
// by 10 to the scale. The scale is part of the value's identity in text ("0.050" stays "0.050", so a venue's
// tick size or a stored quantity reads back exactly as written) but not in comparison (1.0 equals 1.00).
//
// Arithmetic is exact whenever the exact result fits: sums and remainders keep the larger scale, products add
// the scales, and a quotient takes the smallest scale at or above max(0, scale a - scale b) at which it is
// exact. Only a result that needs more than 28 places or 96 bits is rounded, half to even, at the largest
// scale where it fits; a result that does not fit even at scale 0 is an error ("decimal overflow"), never a
// wrapped or saturated value. Parsing never rounds: a text with more than 28 places or 96 bits is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace duru::trader {

class Decimal {
 public:
  static constexpr int kMaxScale = 28;

  // Zero at scale 0.
  Decimal() = default;

  static Decimal from_integer(std::int64_t value);
  // Fails with "decimal overflow" when the mantissa needs more than 96 bits or the scale exceeds 28.
  static Result<Decimal> from_parts(bool negative, unsigned __int128 mantissa, int scale);

  // The plain text form: optional sign, digits, at most one ".", and "_" after a digit skipped.
  static Result<Decimal> parse(std::string_view text);
  // A plain mantissa, "e" or "E", and a signed integer exponent.
  static Result<Decimal> parse_scientific(std::string_view text);

  // "-" for nonzero negatives, the integer digits, and exactly `scale` digits after a ".".
  std::string to_string() const;

  bool is_zero() const { return lo_ == 0 && hi_ == 0; }
  bool is_negative() const { return negative_; }
  int scale() const { return scale_; }
  unsigned __int128 mantissa() const { return (static_cast<unsigned __int128>(hi_) << 64) | lo_; }

  Decimal negated() const;
  Decimal abs() const;

  Result<Decimal> add(const Decimal& other) const;
  Result<Decimal> sub(const Decimal& other) const;
  Result<Decimal> mul(const Decimal& other) const;
  // "decimal division by zero" for a zero divisor.
  Result<Decimal> div(const Decimal& divisor) const;
  // The remainder of truncating division; it has the dividend's sign.
  Result<Decimal> rem(const Decimal& divisor) const;

  // -1, 0 or 1 by numeric value; the scale does not count.
  int compare(const Decimal& other) const;
  friend bool operator==(const Decimal& a, const Decimal& b) { return a.compare(b) == 0; }
  friend bool operator<(const Decimal& a, const Decimal& b) { return a.compare(b) < 0; }
  friend bool operator>(const Decimal& a, const Decimal& b) { return a.compare(b) > 0; }
  friend bool operator<=(const Decimal& a, const Decimal& b) { return a.compare(b) <= 0; }
  friend bool operator>=(const Decimal& a, const Decimal& b) { return a.compare(b) >= 0; }

 private:
  // The caller guarantees a 96-bit mantissa and a scale of 0 to 28; zero is never negative.
  Decimal(bool negative, unsigned __int128 mantissa, int scale)
      : lo_(static_cast<std::uint64_t>(mantissa)),
        hi_(static_cast<std::uint32_t>(mantissa >> 64)),
        scale_(static_cast<std::uint8_t>(scale)),
        negative_(negative && mantissa != 0) {}

  friend class DecimalArithmetic;

  std::uint64_t lo_ = 0;
  std::uint32_t hi_ = 0;
  std::uint8_t scale_ = 0;
  bool negative_ = false;
};

// Reads a decimal as the trader reads every decimal text: the plain form first, then, when that fails and
// the text holds an "e" or "E", the scientific form (whose result or error is returned).
Result<Decimal> parse_decimal_text(std::string_view text);

}  // namespace duru::trader

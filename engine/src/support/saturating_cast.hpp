// Float-to-integer conversions that truncate toward zero and clamp instead of overflowing.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace duru {

// Casting a double outside the target's range is undefined behaviour in C++; every float-to-integer
// conversion of script values goes through these two functions.

// Truncated toward zero; NaN and values below 1 give 0; values at or beyond 2^64 give the largest count.
inline std::uint64_t saturating_to_u64(double value) {
  if (!(value >= 1.0)) return 0;  // NaN, negatives and fractions below one
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// Truncated toward zero; NaN gives 0; values beyond the signed 64-bit range give its nearest end.
inline std::int64_t saturating_to_i64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace duru

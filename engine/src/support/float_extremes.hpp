// fmax and fmin with the plain cases answered inline, and the bitwise equality they rest on.
//
// The library's fmax and fmin are calls, and the per-bar equity and position figures take several of them
// on every bar. Two ordered values, or two equal ones with the same bits, have one answer any correct
// fmax gives; only a NaN operand and two zeros of opposite signs go to the library, so the result is the
// library's, bit for bit, in every case.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace duru {

inline double fmax_inline(double a, double b) {
  if (a > b) return a;
  if (b > a) return b;
  if (a == b && std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b)) return a;
  return std::fmax(a, b);
}

inline double fmin_inline(double a, double b) {
  if (a < b) return a;
  if (b < a) return b;
  if (a == b && std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b)) return a;
  return std::fmin(a, b);
}

// Whether two doubles are the same bits: -0.0 differs from 0.0, and a NaN equals only a NaN of its own payload.
// fmax_inline and fmin_inline spell the comparison out rather than call this: for two zeros or two NaNs the
// library's answer depends on the order of its operands, and the compiler, taking fmax and fmin as symmetric,
// is free to swap them; the form of those two functions decides what it does, so it is left as it is.
inline bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The bits in which two doubles differ: none exactly when same_bits holds. Several of them or-ed together
// compare a record of doubles in one test.
inline std::uint64_t differing_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) ^ std::bit_cast<std::uint64_t>(b);
}

}  // namespace duru

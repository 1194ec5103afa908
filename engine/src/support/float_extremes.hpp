// fmax and fmin with the plain cases answered inline.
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

}  // namespace duru

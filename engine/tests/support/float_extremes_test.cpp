// The inline fmax and fmin give the library's answer, bit for bit, for every kind of operand.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "support/float_extremes.hpp"

namespace duru {
namespace {

std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

TEST(FloatExtremesTest, SameBitsAsTheLibrary) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double other_nan = std::bit_cast<double>(bits(nan) | 0x5);
  const double inf = std::numeric_limits<double>::infinity();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double values[] = {0.0, -0.0, 1.0, -1.0, 1.5, 1e300, -1e300, tiny, -tiny, inf, -inf, nan, -nan, other_nan};
  for (double a : values) {
    for (double b : values) {
      EXPECT_EQ(bits(fmax_inline(a, b)), bits(std::fmax(a, b))) << a << " " << b;
      EXPECT_EQ(bits(fmin_inline(a, b)), bits(std::fmin(a, b))) << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace duru

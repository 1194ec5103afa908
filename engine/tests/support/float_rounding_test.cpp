// The inline round gives the library's answer, bit for bit, for every kind of operand.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "support/float_rounding.hpp"

namespace duru {
namespace {

std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

TEST(FloatRoundingTest, SameBitsAsTheLibrary) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double two52 = 4503599627370496.0;
  const double below_half = std::nextafter(0.5, 0.0);  // 0.49999999999999994: x + 0.5 would round it up
  const double values[] = {
      0.0, -0.0, 0.3, -0.3, 0.5, -0.5, below_half, -below_half, std::nextafter(0.5, 1.0), 1.5, -1.5, 2.5, -2.5,
      std::nextafter(2.5, 0.0), std::nextafter(-2.5, 0.0), 10000.499999999998, 10000.5, -10000.5,
      // Prices over the tick near a tick's half: 100.005 / 0.01 and its neighbours.
      100.005 / 0.01, std::nextafter(100.005, 0.0) / 0.01, std::nextafter(100.005, 200.0) / 0.01, -100.005 / 0.01,
      1.0000000000000002, -0.9999999999999999, std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
      // Around 2^52, where the inline form hands over to the library, and beyond.
      two52, -two52, std::nextafter(two52, 0.0), -std::nextafter(two52, 0.0), two52 - 0.5, -(two52 - 0.5),
      two52 - 1.5, std::nextafter(two52, inf), 9007199254740993.0, 9.3e18, -9.3e18, 1e300, -1e300,
      std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), inf, -inf, nan, -nan,
      std::bit_cast<double>(bits(nan) | 0x5)};
  for (double x : values) EXPECT_EQ(bits(round_inline(x)), bits(std::round(x))) << x;

  // Every bit pattern is as likely as any other, and magnitudes that prices over ticks take.
  std::mt19937_64 random(20261216);
  std::uniform_real_distribution<double> magnitude(-12.0, 16.0);
  for (int i = 0; i < 200000; ++i) {
    const double any = std::bit_cast<double>(random());
    ASSERT_EQ(bits(round_inline(any)), bits(std::round(any))) << any;
    const double scaled = std::pow(10.0, magnitude(random)) * (random() & 1 ? -1.0 : 1.0);
    ASSERT_EQ(bits(round_inline(scaled)), bits(std::round(scaled))) << scaled;
    // Near halves: a whole number and a half, nudged by a few units in the last place.
    const double half = static_cast<double>(static_cast<std::int64_t>(random() % 2000000) - 1000000) + 0.5;
    const double nudged = std::nextafter(half, (random() & 1) ? inf : -inf);
    ASSERT_EQ(bits(round_inline(half)), bits(std::round(half))) << half;
    ASSERT_EQ(bits(round_inline(nudged)), bits(std::round(nudged))) << nudged;
  }
}

}  // namespace
}  // namespace duru

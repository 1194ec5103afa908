// The compact equity samples: every sample read back as it was pushed, to the last bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "strategy/equity_curve.hpp"

namespace duru {
namespace {

// One push() call's arguments. It holds the base, not the equity, because the curve hands back
// equity as base plus open profit.
struct Pushed {
  std::int64_t time;
  double base, open_profit, position;
  std::uint64_t count;
};

// Comparing bit patterns tells -0.0 from 0.0 and lets a NaN match itself; == on doubles does
// neither.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

void expect_same(const EquityPoint& got, const Pushed& p, std::size_t i) {
  SCOPED_TRACE(i);
  EXPECT_EQ(got.time, p.time);
  // For example, base 10000 with open profit 1.5 must read back as 10001.5.
  EXPECT_EQ(bits(got.equity), bits(p.base + p.open_profit));
  EXPECT_EQ(bits(got.open_profit), bits(p.open_profit));
  EXPECT_EQ(bits(got.position), bits(p.position));
  EXPECT_EQ(got.open_trade_count, p.count);
}

// Row order matters, as neighbours differ in chosen ways: one field changes, a zero only flips its
// sign, or the time step changes. From kMax to kMin the difference does not even fit a signed
// 64-bit integer.
TEST(EquityCurveTest, SamplesComeBackAsPushed) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const double nan = std::nan("");
  const std::vector<Pushed> pushed = {
      {3600000, 10000, 0, 0, 0},           {7200000, 10000, 0, 0, 0},        {10800000, 10000, 0, 0, 0},
      {14400000, 10000, -0.0, 0, 0},       {18000000, 10000, 1.5, 2, 1},     {21600000, 10000, -3.25, 2, 1},
      {25200000, 10000, 0.1, 2, 1},        {36000000, 10000, 0.2, 2, 1},     {39600000, 10000, 0.3, 2, 1},
      {43200000, 10000.5, 0.3, 2, 1},      {46800000, 10000.5, 0.3, -2, 1},  {50400000, 10000.5, 0.3, -2, 2},
      {54000000, -0.0, 0, -0.0, 0},        {57600000, 0.0, 0, 0.0, 0},       {61200000, 0.0, nan, 0.0, 0},
      {64800000, nan, 1, 0.0, 0},          {68400000, nan, 1, 0.0, 0},       {kMax, nan, 1, 0.0, 0},
      {kMin, nan, 1, 0.0, 0},              {kMin + 5, nan, 1, 0.0, 0},       {kMin + 10, nan, 1, 0.0, 0},
      {-7, 1e300, 1e300, 1, 3},            {-7 + 2592000000, 1e300, -1e300, 1, 3},
      {-7 + 2678400000, 1e300, 2, 1, 3},
      // A segment's second sample at the same time (a step of 0), then steps that differ from it.
      {-7 + 2678400000, 1e300, 4, 1, 3},   {-7 + 2678400000, 1e300, 5, 1, 3},   {-6 + 2678400000, 1e300, 6, 1, 3},
      {-5 + 2678400000, 1e300, 7, 1, 3},   {-5 + 2678400000, 1e300, 8, 1, 3},
  };
  EquityCurve curve;
  // Far fewer than the 29 samples, so pushing has to continue past the reserved room.
  curve.reserve(4);
  for (const Pushed& p : pushed) curve.push(p.time, p.base, p.open_profit, p.position, p.count);
  ASSERT_EQ(curve.size(), pushed.size());
  std::size_t i = 0;
  for (const EquityPoint& s : curve) {
    // Stops before pushed[i] would be read out of range if iteration yields too many samples; the
    // check after the loop catches too few.
    ASSERT_LT(i, pushed.size());
    expect_same(s, pushed[i], i);
    ++i;
  }
  EXPECT_EQ(i, pushed.size());
  // Indexing from the last sample down to 0 shows that a lookup does not depend on its predecessor
  // having just been read.
  for (std::size_t k = pushed.size(); k-- > 0;) expect_same(curve[k], pushed[k], k);
  expect_same(curve.front(), pushed.front(), 0);
  expect_same(curve.back(), pushed.back(), pushed.size() - 1);
}

}  // namespace
}  // namespace duru

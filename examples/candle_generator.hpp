// Deterministic candles for the examples and the benchmarks: a random walk of hourly bars from a fixed seed.
//
// Only integer arithmetic, additions, multiplications and one rounding step make each price, so the same
// seed gives the same bars, to the last bit, on every machine and build.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "interpreter/candle.hpp"

namespace duru::examples {

// splitmix64: a small, well-mixed generator of 64-bit values.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A value in [0, 1) with 53 random bits.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

 private:
  std::uint64_t state_;
};

// `count` hourly bars from 2024-01-01 00:00 UTC, starting near 100 and drifting in trends that last a few
// hundred bars, prices rounded to cents.
inline std::vector<Candle> generate_candles(std::size_t count, std::uint64_t seed = 20241214) {
  constexpr std::int64_t kStart = 1704067200000;  // 2024-01-01T00:00:00Z
  constexpr std::int64_t kHour = 3600000;
  auto cents = [](double x) { return std::round(x * 100.0) / 100.0; };
  SplitMix64 rng(seed);
  std::vector<Candle> out;
  out.reserve(count);
  double price = 100.0;
  double trend = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 250 == 0) trend = (rng.unit() - 0.5) * 0.002;
    // Keep the walk within a band so that a long run neither vanishes nor explodes.
    const double pull = price < 20.0 ? 0.001 : price > 500.0 ? -0.001 : 0.0;
    const double open = cents(price);
    const double close = cents(price * (1.0 + trend + pull + (rng.unit() - 0.5) * 0.02));
    const double high = cents((open > close ? open : close) * (1.0 + rng.unit() * 0.006));
    const double low = cents((open < close ? open : close) * (1.0 - rng.unit() * 0.006));
    const double volume = cents(100.0 + rng.unit() * 900.0);
    out.push_back(Candle{kStart + static_cast<std::int64_t>(i) * kHour, open, high, low, close, volume});
    price = close;
  }
  return out;
}

}  // namespace duru::examples

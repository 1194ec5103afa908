// One chart bar and the path its prices are assumed to take.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace duru {

struct Candle {
  std::int64_t time = 0;  // open time, ms since the epoch
  double open = 0, high = 0, low = 0, close = 0, volume = 0;
};

// The derived prices of a bar. The grouping of each sum decides the last bit of the result, so every reader
// (the bar's series and their histories, a name read inside a call, requested bars) computes them here, each
// sum added left to right as written.
inline double price_hl2(double high, double low) { return (high + low) * 0.5; }
inline double price_hlc3(double high, double low, double close) { return (high + low + close) / 3; }
inline double price_ohlc4(double open, double high, double low, double close) {
  return (open + high + low + close) * 0.25;
}
inline double price_hlcc4(double high, double low, double close) { return (high + low + close + close) * 0.25; }

// The path the prices of a bar are assumed to take: open, the extreme nearer to the open (the low when the
// open is as far from both), the other extreme, close. Inline: the emulator asks it at every corner it walks.
inline std::array<double, 4> intrabar_path(const Candle& c) {
  const bool high_first = std::fabs(c.open - c.high) < std::fabs(c.open - c.low);
  return {c.open, high_first ? c.high : c.low, high_first ? c.low : c.high, c.close};
}

}  // namespace duru

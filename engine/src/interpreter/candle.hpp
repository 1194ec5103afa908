// One chart bar and the path its prices are assumed to take.
#pragma once

#include <array>
#include <cstdint>

namespace duru {

struct Candle {
  std::int64_t time = 0;  // open time, ms since the epoch
  double open = 0, high = 0, low = 0, close = 0, volume = 0;
};

// The path the prices of a bar are assumed to take: open, the extreme nearer to the open (the low when the
// open is as far from both), the other extreme, close.
std::array<double, 4> intrabar_path(const Candle& candle);

}  // namespace duru

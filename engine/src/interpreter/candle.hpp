// One chart bar.
#pragma once

#include <cstdint>

namespace duru {

struct Candle {
  std::int64_t time = 0;  // open time, ms since the epoch
  double open = 0, high = 0, low = 0, close = 0, volume = 0;
};

}  // namespace duru

// The intrabar path of a candle.
#include "interpreter/candle.hpp"

#include <cmath>

namespace duru {

std::array<double, 4> intrabar_path(const Candle& c) {
  const bool high_first = std::fabs(c.open - c.high) < std::fabs(c.open - c.low);
  return {c.open, high_first ? c.high : c.low, high_first ? c.low : c.high, c.close};
}

}  // namespace duru

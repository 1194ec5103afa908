// Corner points and positions of the intrabar path.
#include "strategy/intrabar_path.hpp"

#include <algorithm>
#include <cmath>

namespace duru {

PathPoint intrabar_path_point(const Candle& candle, std::uint64_t segment, double fraction,
                              const std::optional<PathSection>& section) {
  std::array<double, 4> p = intrabar_path(candle);
  std::size_t s = std::min<std::uint64_t>(segment, 2);
  PathPoint point{p[s] + (p[s + 1] - p[s]) * fraction, static_cast<double>(s) + fraction};
  if (section) {
    double t;
    if (candle.close != candle.open) {  // also when either is NaN
      t = (point.price - candle.open) / (candle.close - candle.open);
      if (t < 0) t = 0;
      if (t > 1) t = 1;
    } else {
      t = point.position / 3;
    }
    point.position = section->from + (section->to - section->from) * t;
  }
  return point;
}

}  // namespace duru

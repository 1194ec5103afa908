// Corner points and positions of the intrabar path.
#include "strategy/intrabar_path.hpp"

#include <algorithm>
#include <cmath>

#include "strategy/equity_trackers.hpp"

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

double intrabar_path_price(StrategyState& state, const Candle& candle, std::uint64_t segment, double fraction,
                           const std::optional<PathSection>& section, bool update_low_and_runup,
                           std::optional<double> second_price) {
  const PathPoint p = intrabar_path_point(candle, segment, fraction, section);
  update_equity_extremes(state, p.price, second_price.value_or(p.price), p.position, update_low_and_runup);
  return p.position;
}

}  // namespace duru

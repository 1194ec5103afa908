// The price path the emulator assumes inside a bar: open, the extreme nearer to the open, the other extreme,
// close. Positions on it are a segment (0 to 2) plus a fraction of that segment, so 0 is the open and 3 the
// close.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "interpreter/candle.hpp"
#include "strategy/strategy_state.hpp"

namespace duru {

// The four corner points are `intrabar_path` of the candle (interpreter/candle.hpp).

// The part of a whole bar that a candle stands for (the recalculation candles run from one corner point
// of the bar to the next): positions on the candle's own path map into [from, to].
struct PathSection {
  double from = 0;
  double to = 0;
};

struct PathPoint {
  double price = 0;
  double position = 0;  // segment + fraction, mapped into the section when one is given
};

// The price at a fraction of a segment of the candle's path `p` (intrabar_path(candle), which a walk over
// several corners finds once), and its position. Inline: the emulator asks it at every corner it walks.
inline PathPoint intrabar_path_point(const Candle& candle, const std::array<double, 4>& p, std::uint64_t segment,
                                     double fraction, const std::optional<PathSection>& section) {
  const std::size_t s = segment < 2 ? static_cast<std::size_t>(segment) : 2;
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

// The same for one point, the path found here.
inline PathPoint intrabar_path_point(const Candle& candle, std::uint64_t segment, double fraction,
                                     const std::optional<PathSection>& section = std::nullopt) {
  return intrabar_path_point(candle, intrabar_path(candle), segment, fraction, section);
}

// The point at a fraction of a segment, as the emulator walks it: the equity trackers and the open trades'
// excursions follow the point's price (excursions the second price when one is given), and the point's
// position becomes the state's path position. Returns the position. `intrabar_path_point` stays the pure
// interpolation.
double intrabar_path_price(StrategyState& state, const Candle& candle, std::uint64_t segment, double fraction,
                           const std::optional<PathSection>& section, bool update_low_and_runup,
                           std::optional<double> second_price = std::nullopt);

}  // namespace duru

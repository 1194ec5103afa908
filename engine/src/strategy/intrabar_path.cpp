// Corner points and positions of the intrabar path.
#include "strategy/intrabar_path.hpp"

#include "strategy/equity_trackers.hpp"

namespace duru {

// Interpolates the path point once, shows its price to the equity marks and excursions, and
// returns its position. Without a second price the point's own price stands in for it.
double intrabar_path_price(StrategyState& state, const Candle& candle, std::uint64_t segment, double fraction,
                           const std::optional<PathSection>& section, bool update_low_and_runup,
                           std::optional<double> second_price) {
  const PathPoint p = intrabar_path_point(candle, segment, fraction, section);
  update_equity_extremes(state, p.price, second_price.value_or(p.price), p.position, update_low_and_runup);
  return p.position;
}

}  // namespace duru

// Equity sums and the margin test.
#include "strategy/equity_terms.hpp"

#include <cmath>

namespace duru {

double catch_up_closed_sum(const StrategyState& state) {
  ClosedProfitSum& cache = state.closed_profit_sum_cache;
  if (cache.count > state.closed_profits.size()) cache = ClosedProfitSum{};
  for (; cache.count < state.closed_profits.size(); ++cache.count) cache.sum += state.closed_profits[cache.count];
  return cache.sum;
}

double equity_with_open_profit(const StrategyState& state, double price) {
  return state.settings.initial_capital + closed_sum(state) + open_trade_adjustments(state) +
         open_profit_at(state, price);
}

bool has_margin_for(const StrategyState& state, TradeDirection direction, double quantity, double price) {
  if (!(price > 0) || !std::isfinite(price) || !(quantity > kQuantityEpsilon) || !std::isfinite(quantity))
    return false;
  double percent =
      direction == TradeDirection::Long ? state.settings.margin_long : state.settings.margin_short;
  double m = percent / 100;
  if (!(m > 0) || !std::isfinite(m)) return true;
  return quantity * price * m * state.bar_fx_rate <= equity_with_open_profit(state, price) + 1e-9;
}

}  // namespace duru

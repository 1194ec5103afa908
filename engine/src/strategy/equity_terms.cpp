// Equity sums and the margin test.
#include "strategy/equity_terms.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace duru {

double closed_partial_sum(const StrategyState& state, ClosedProfitPartials& sums, double start, std::size_t count) {
  const std::vector<double>& profits = state.closed_profits;
  std::vector<double>& partial = sums.partial;
  // Started again when the list was cut below the sums or the start is not the one they were taken from.
  if (partial.size() > profits.size() + 1 || (!partial.empty() && std::bit_cast<std::uint64_t>(partial.front()) !=
                                                                      std::bit_cast<std::uint64_t>(start)))
    partial.clear();
  if (partial.empty()) partial.push_back(start);
  count = std::min(count, profits.size());
  while (partial.size() <= count) partial.push_back(partial.back() + profits[partial.size() - 1]);
  return partial[count];
}

void correct_closed_profit(StrategyState& state, std::size_t index, double delta) {
  if (index >= state.closed_profits.size()) return;
  state.closed_profits[index] += delta;
  for (ClosedProfitPartials* sums : {&state.closed_profit_sums, &state.closed_equity_sums})
    if (sums->partial.size() > index + 1) sums->partial.resize(index + 1);
  // The tally's maxima cannot be taken back: one that has seen the changed profit starts again (a correction
  // comes within the fill that closed the trade, before the tally looks, so this does not happen in a run).
  ClosedTradeTally& tally = state.closed_trade_tally;
  if (tally.profits_seen > index || tally.trades_seen > index) tally = ClosedTradeTally{};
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

// Derived values of an open trade.
#include "strategy/trade_records.hpp"

#include <algorithm>
#include <cmath>

#include "support/float_extremes.hpp"

namespace duru {

// Derives an open trade's uncharged entry commission, its adjustment to equity and its profit per
// unit, and widens its best and worst unit profit as new values come in.
double remaining_entry_commission(const OpenTrade& trade) {
  if (!(trade.commission_basis_qty > kQuantityEpsilon)) return 0;
  return std::min(1.0, std::fabs(trade.qty) / trade.commission_basis_qty) * trade.entry_commission;
}

double trade_adjustment(const OpenTrade& trade) {
  return trade.realized_adjustment - remaining_entry_commission(trade);
}

// A short trade gains as the price falls: entered at 100 and priced at 90, it yields 10 per unit
// at a rate of 1.
double trade_unit_profit(const OpenTrade& trade, double price, double fx) {
  return (trade.direction == TradeDirection::Long ? price - trade.entry_price : trade.entry_price - price) * fx;
}

void widen_excursion(OpenTrade& trade, double u) {
  if (trade.excursion)
    trade.excursion = TradeExcursion{fmax_inline(trade.excursion->best_unit_profit, u),
                                     fmin_inline(trade.excursion->worst_unit_profit, u)};
  else
    trade.excursion = TradeExcursion{u, u};
}

}  // namespace duru

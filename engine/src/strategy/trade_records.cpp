// Derived values of an open trade.
#include "strategy/trade_records.hpp"

#include <algorithm>
#include <cmath>

namespace duru {

double remaining_entry_commission(const OpenTrade& trade) {
  if (!(trade.commission_basis_qty > kQuantityEpsilon)) return 0;
  return std::min(1.0, std::fabs(trade.qty) / trade.commission_basis_qty) * trade.entry_commission;
}

double trade_adjustment(const OpenTrade& trade) {
  return trade.realized_adjustment - remaining_entry_commission(trade);
}

}  // namespace duru

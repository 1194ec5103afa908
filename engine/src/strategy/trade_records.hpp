// The emulator's trade records: open trades, closed trades and the unconsumed entry fills, with the two
// derived values of an open trade that every equity formula uses.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "support/float_extremes.hpp"
#include "values/value.hpp"

namespace duru {

// A quantity of this size or less counts as nothing left, throughout the emulator.
inline constexpr double kQuantityEpsilon = 1e-9;

// Profit per unit of quantity, best and worst, seen at prices after the entry (account currency).
struct TradeExcursion {
  double best_unit_profit = 0;
  double worst_unit_profit = 0;
};

// The span of bar prices, before the snap to the tick, whose unit profits an open trade's excursion has
// taken in, with the entry price, FX rate and tick the profits were found with. A later bar whose prices lie
// in the span cannot widen the excursion while those three stay the same (widen_excursions_across says why).
// Empty until a walk over a whole bar sets it: a NaN matches nothing.
struct ExcursionCover {
  double low = std::numeric_limits<double>::quiet_NaN();
  double high = std::numeric_limits<double>::quiet_NaN();
  double entry_price = std::numeric_limits<double>::quiet_NaN();
  double fx = std::numeric_limits<double>::quiet_NaN();
  double tick = std::numeric_limits<double>::quiet_NaN();
};

struct OpenTrade {
  std::optional<std::uint64_t> entry_seq;  // of the strategy.entry order that opened it, once known
  std::optional<TradeExcursion> excursion;
  ExcursionCover excursion_cover;
  std::string entry_id;
  std::optional<std::string> entry_comment;
  std::int64_t order_created_at = 0;  // created_at of the opening order, ms
  std::uint64_t fill_seq = 0;         // fill counter of the opening fill
  std::int64_t entry_time = 0;
  std::int64_t entry_bar_index = 0;
  double entry_path_point = 0;
  double entry_price = 0;
  double entry_fx_rate = 1;
  double commission_basis_qty = 0;  // the quantity entry_commission is spread over
  double initial_qty = 0;           // never lowered
  double margin_call_qty_on_entry_bar = 0;
  double entry_commission = 0;  // not yet charged to closed trades
  double qty = 0;               // open quantity
  double realized_adjustment = 0;
  double extra_commission = 0;
  TradeDirection direction = TradeDirection::Long;
  bool closed_by_order = false;
};

// The four small formulas below run at every corner of every bar's path with a trade open, so they are
// inline.

// min(1, |qty| / commission_basis_qty) x entry_commission; 0 once the basis is used up.
inline double remaining_entry_commission(const OpenTrade& trade) {
  if (!(trade.commission_basis_qty > kQuantityEpsilon)) return 0;
  return std::min(1.0, std::fabs(trade.qty) / trade.commission_basis_qty) * trade.entry_commission;
}

// What the trade adds to equity beside its open profit: realized_adjustment less the remaining entry
// commission.
inline double trade_adjustment(const OpenTrade& trade) {
  return trade.realized_adjustment - remaining_entry_commission(trade);
}

// The profit per unit of quantity of the trade at `price`, times `fx`.
inline double trade_unit_profit(const OpenTrade& trade, double price, double fx) {
  return (trade.direction == TradeDirection::Long ? price - trade.entry_price : trade.entry_price - price) * fx;
}

// The trade's excursion moved to include the unit profit `u` (a finite number); a NaN bound is replaced.
inline void widen_excursion(OpenTrade& trade, double u) {
  if (trade.excursion)
    trade.excursion = TradeExcursion{fmax_inline(trade.excursion->best_unit_profit, u),
                                     fmin_inline(trade.excursion->worst_unit_profit, u)};
  else
    trade.excursion = TradeExcursion{u, u};
}

// What the entry checks read of an open trade as the position stood at bar start or after the latest fill:
// the pyramiding count and the test that the one open trade is still the same one. Kept apart from OpenTrade
// so that refreshing it, at every bar start with a position open, copies four fields rather than the whole
// record.
struct OpenTradeCopy {
  std::string entry_id;
  std::uint64_t fill_seq = 0;
  double qty = 0;
  TradeDirection direction = TradeDirection::Long;
};

struct ClosedTrade {
  std::string entry_id;
  std::optional<std::string> entry_comment;
  std::optional<std::string> exit_id;
  std::optional<std::string> exit_comment;
  std::uint64_t entry_fill_seq = 0;
  std::uint64_t exit_fill_seq = 0;
  std::int64_t entry_time = 0;
  std::int64_t exit_time = 0;
  std::int64_t entry_bar_index = 0;
  std::int64_t exit_bar_index = 0;
  double entry_price = 0;
  double entry_fx_rate = 1;
  double exit_price = 0;
  double size = 0;  // the closed quantity, negative for a short trade
  double profit = 0;
  double cumulative_profit = 0;
  double commission = 0;
  double entry_commission_share = 0;
  double max_runup = 0;
  double max_drawdown = 0;
  TradeDirection direction = TradeDirection::Long;
};

// An entry fill whose quantity closes have not yet consumed all of (kept under the rule FIFO only).
struct StrategyFillEvent {
  std::string entry_id;
  std::uint64_t fill_seq = 0;
  double filled_qty = 0;
  double remaining_qty = 0;
  TradeDirection direction = TradeDirection::Long;
};

}  // namespace duru

// The strategy settings and the trading state that the bar driver reads and writes, kept as plain data of the
// run state. The emulator lives above the interpreter and keeps its own records; through its hooks
// (StrategyHooks) it brings this view up to date after every pass, so the bar's own bookkeeping (position
// at bar start, equity marks, trading days, the strategy values) runs the same with or without orders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "values/value.hpp"

namespace duru {

// The strategy(...) settings the interpreter reads.
struct RunStrategySettings {
  double initial_capital = 1000000.0;
  std::optional<std::string> account_currency;
  bool process_orders_on_close = false;
  bool calc_on_order_fills = false;
};

// One open position piece.
struct HeldTrade {
  std::string entry_id;
  std::int64_t entry_time = 0;
  double entry_price = 0;
  double initial_quantity = 0;
  double quantity = 0;  // current quantity, positive
  double entry_commission = 0;
  double carried_amount = 0;  // counts as realized equity; zero when the trade opens
  TradeDirection direction = TradeDirection::Long;
  std::uint64_t fill_id = 0;
};

// The open trades' sums behind the position values a script reads on a bar, each in list order from -0.0,
// as they stood when the bar started (or after the fills at its open). Sums rather than a copy of the
// trades: they are all the position values need, and a copy would copy each entry id on every bar.
struct PositionSnapshot {
  double quantity = -0.0;
  double cost = -0.0;          // entry price times quantity
  double capital_held = -0.0;  // |entry price times quantity|
  std::size_t trades = 0;
};

struct EquityMarks {
  double equity_peak = 0;
  double realized_trough = 0;
  double drawdown_peak = 0;
  double max_drawdown = 0;
  double max_runup = 0;
};

struct TradingState {
  std::vector<HeldTrade> open_trades;  // oldest first
  std::vector<double> closed_trade_profits;  // appended to only
  // The sum of the first `closed_profits_summed` closed profits in list order from -0.0, continued as the
  // list grows so that no bar walks every closed trade.
  mutable double closed_profits_sum = -0.0;
  mutable std::size_t closed_profits_summed = 0;
  PositionSnapshot position_snapshot;  // take_position_snapshot
  double position_at_bar_start = 0;    // signed, short trades negative
  std::optional<double> carried_position_size;
  std::vector<std::string> order_keys_this_run;
  bool in_recalc = false;
  bool close_pass_active = false;
  std::uint64_t fill_counter = 0;
  double current_price = 0;
  double last_marked_price = 0;

  EquityMarks marks;
  double max_held_all = 0, max_held_long = 0, max_held_short = 0;

  std::optional<std::int64_t> order_day;
  std::uint64_t daily_filled_orders = 0;
  bool daily_limit_hit = false;
  bool pending_intraday_close = false;
  std::optional<std::int64_t> equity_day;
  double day_peak_equity = 0;
  std::optional<std::int64_t> loss_halt_day;

  // Starts the equity figures at the initial capital.
  explicit TradingState(double initial_capital = 0);
};

}  // namespace duru

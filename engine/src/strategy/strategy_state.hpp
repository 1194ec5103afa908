// The strategy emulator's state inside one run: the settings copied from the declaration, the order and
// trade lists, the counters, the risk-rule settings and flags, the equity trackers and the per-bar values.
//
// Everything the emulator knows lives here as plain data, one instance per offline run or live session and
// nothing shared between two. The bar driver writes the per-bar values (bar index, time, FX rate, mark
// price) before it asks the emulator for anything; the order statements append to `pending_orders`; the
// fill passes move orders out of it into trades. Keeping the state apart from the operations lets each rule
// be a function of this record that a test can set up directly.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "interpreter/chart_binding.hpp"
#include "strategy/decimal_step.hpp"
#include "strategy/entry_order_key.hpp"
#include "strategy/equity_curve.hpp"
#include "strategy/held_bar_bounds.hpp"
#include "strategy/strategy_declaration.hpp"
#include "strategy/strategy_order.hpp"
#include "strategy/symbol_steps.hpp"
#include "strategy/trade_records.hpp"

namespace duru {

enum class RiskLimitType : std::uint8_t { Cash = 0, PercentOfEquity = 1, Off = 2 };

// A strategy.risk.max_drawdown or max_intraday_loss setting.
struct RiskLimit {
  double value = 0;
  RiskLimitType type = RiskLimitType::Off;
};

// strategy.risk.allow_entry_in codes.
enum class AllowedEntries : std::uint8_t { LongOnly = 0, ShortOnly = 1, All = 2 };

// The position and equity values a script reads as strategy.* after the last strategy-value update.
struct StrategySeriesValues {
  double position_size = -0.0;
  std::optional<double> position_avg_price;  // na when flat
  double opentrades = 0;
  double capital_held = -0.0;
  double closedtrades = 0;
  double equity = 0;
  double netprofit = -0.0;
  double openprofit = -0.0;
  double max_contracts_held_all = 0, max_contracts_held_long = 0, max_contracts_held_short = 0;
  double max_drawdown = 0, max_runup = 0;
};

// The closed-trade statistics a script reads as strategy.*, as last computed.
struct StrategyTradeStatistics {
  double grossprofit = -0.0, grossloss = -0.0;
  double wintrades = 0, losstrades = 0, eventrades = 0;
  double percentprofitable = 0;
  double avg_trade = 0, avg_winning_trade = 0, avg_losing_trade = 0;
  double largest_winning_trade = 0, largest_losing_trade = 0;
  double avg_trade_percent = 0, avg_winning_trade_percent = 0, avg_losing_trade_percent = 0;
  double largest_winning_trade_percent = 0, largest_losing_trade_percent = 0;
};

// Running sums of the closed profits in list order from a starting value, every partial sum kept:
// `partial[i]` is the start plus the first i profits. A sum asked again continues from where it stopped, and
// a correction of an earlier profit takes it back to the partial sum just before that profit, so each figure
// is the same additions in the same order as a walk over the whole list, at the cost of what changed.
struct ClosedProfitPartials {
  std::vector<double> partial;
};

// Running sums of the closed-trade statistics over the first `profits_seen` closed profits and the first
// `trades_seen` closed trades, in list order (both lists only grow).
struct ClosedTradeTally {
  std::size_t profits_seen = 0, trades_seen = 0;
  double wins = -0.0, losses = -0.0, all = -0.0;
  std::uint64_t n_win = 0, n_loss = 0, n_even = 0;
  bool any_win = false, any_loss = false;
  double largest_win = 0, largest_loss = 0;
  double pct_all = -0.0, pct_win = -0.0, pct_loss = -0.0;
  std::uint64_t c_all = 0, c_win = 0, c_loss = 0;
  double best_pct = 0, worst_pct = 0;
};

struct StrategyState {
  // The settings (the declaration as the properties document changed it) and the script's version.
  StrategyState(StrategyDeclaration declaration, std::optional<std::uint8_t> script_version);

  StrategyDeclaration settings;  // never changed during the run
  std::optional<std::uint8_t> duru_version;
  SymbolSteps symbol;  // set by the bar driver with the chart constants
  const AccountFxFeed* account_fx = nullptr;  // the chart's account-FX feed, when bound (outlives the state)

  // Risk rules.
  std::optional<double> max_position_size;
  std::optional<std::uint64_t> max_intraday_filled_orders;
  std::optional<std::int64_t> filled_orders_day;
  std::optional<std::int64_t> loss_day;
  std::optional<std::int64_t> loss_stop_day;
  RiskLimit max_drawdown_rule;
  RiskLimit max_intraday_loss_rule;
  AllowedEntries allow_entry_in = AllowedEntries::All;
  std::uint64_t daily_filled_orders = 0;
  bool daily_limit_hit = false;
  bool close_at_next_open = false;
  bool halted = false;

  // Orders and trades.
  std::vector<StrategyOrder> pending_orders;  // queue order
  std::vector<EmittedOrderCommand> emitted_orders;
  std::optional<std::uint32_t> live_mode;  // present in a live session
  std::vector<OpenTrade> open_trades;      // oldest first
  std::vector<StrategyFillEvent> fill_events;
  // Appended to; an entry changes afterwards only through correct_closed_profit, which keeps the running sums
  // below and the statistics' tally true to it.
  std::vector<double> closed_profits;
  mutable ClosedProfitPartials closed_profit_sums;    // from -0.0: closed_sum
  mutable ClosedProfitPartials closed_equity_sums;    // from the initial capital: the equity peak after closes
  DecimalStep excursion_tick;  // the tick the excursions are rounded to, in decimal form
  std::vector<ClosedTrade> closed_trades;
  std::vector<OpenTradeCopy> open_trades_copy;  // refresh_open_trades_copy
  std::map<std::string, std::optional<std::string>> filled_exit_ids;  // exit id -> its from_entry
  std::vector<EntryKeyArguments> entry_keys;  // the entries queued on this bar

  // Counters and per-bar values.
  std::uint64_t fill_counter = 0;
  std::uint64_t queued_entries = 0;
  std::uint64_t entry_seq_counter = 0;
  std::int64_t bar_index = 0;
  std::int64_t bar_time = 0;
  double bar_fx_rate = 1.0;
  double position_size = 0;
  bool close_pass = false;
  bool rerun = false;
  double mark_price = std::numeric_limits<double>::quiet_NaN();
  double path_point = 0;
  double max_contracts_held_all = 0;
  double max_contracts_held_long = 0;
  double max_contracts_held_short = 0;
  std::uint64_t statistics_closed_count = std::numeric_limits<std::uint64_t>::max();
  std::optional<EquityCurve> equity_curve;
  StrategySeriesValues series_values;
  StrategyTradeStatistics trade_statistics;
  ClosedTradeTally closed_trade_tally;

  // Equity trackers.
  double risk_equity_peak;
  double closed_equity_low;
  double equity_peak;
  double max_drawdown = 0;
  double max_runup = 0;
  double day_equity_peak;
  HeldBarBounds held_bar_bounds;  // walk_whole_bar's, for the trades and marks as they last stood

  // Whether the script declares version v or later; a script that declares none counts as version 1.
  bool version_at_least(unsigned v) const { return duru_version.value_or(1) >= v; }
};

// open_trades_copy made the open trades' entry ids, fill counters, quantities and directions.
void refresh_open_trades_copy(StrategyState& state);

}  // namespace duru

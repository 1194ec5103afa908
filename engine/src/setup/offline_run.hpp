// One offline backtest: a script compiled and run over every candle of a chart with the strategy emulator,
// and the figures the result document reports, collected once the last bar has run.
//
// The run builds one engine, drives the bar driver over the candles in the order given, and moves the
// emulator's closed trades and per-bar equity samples out of it before dropping it; nothing survives the
// call but the result. Two environment switches add debug lines on standard error after the last bar of a
// successful run: DURU_LOG_OPEN (the open trades and pending orders) and the engine's profile switches.
// DISABLE_RECALC stops the recalculation after order fills that calc_on_order_fills asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/candle.hpp"
#include "interpreter/chart_binding.hpp"
#include "setup/compile_entry.hpp"
#include "strategy/strategy_state.hpp"
#include "support/error.hpp"

namespace duru {

// Counts and rates over the closed trades. The visible trades are those entered and exited among the last
// 9000 filled orders.
struct OfflineRunStats {
  std::string title;
  std::uint64_t closed_trades = 0;
  std::uint64_t winning_trades = 0;
  double win_rate = 0;
  std::uint64_t visible_window = 9000;
  std::uint64_t visible_trades = 0;
  std::uint64_t visible_wins = 0;
  double visible_win_rate = 0;
  std::uint64_t entry_orders = 0;  // entry orders the script queued
  std::optional<std::uint8_t> version;
};

// A trade still open after the last bar, valued at the last candle's close.
struct OpenTradeSnapshot {
  std::string entry_id;
  std::optional<std::string> entry_comment;
  std::uint64_t entry_order = 0;  // the filled-order count when the entry filled
  std::int64_t entry_time = 0;
  std::uint64_t entry_bar_index = 0;
  double entry_price = 0;
  double entry_fx_rate = 1;
  double quantity = 0;          // negative for a short trade
  double entry_commission = 0;  // the part still attributed to the open quantity
  double profit_adjustment = 0;
  double commission_adjustment = 0;
  std::int64_t mark_time = 0;
  double mark_price = 0;
  double fx_rate = 1;
  double open_profit = 0;
  double max_runup = 0;
  double max_drawdown = 0;
  TradeDirection direction = TradeDirection::Long;
};

struct OfflineRunResult {
  OfflineRunStats stats;
  std::vector<ClosedTrade> closed_trades;  // in closing order
  std::vector<OpenTradeSnapshot> open_trades;
  EquityCurve equity_samples;  // one per bar
  std::vector<Candle> candles;              // the candles the run went over, handed back to the caller
  double max_drawdown = 0;
  double max_runup = 0;
  double trade_cumulative_drawdown = 0;
  double net_profit_including_open_fees = 0;
  double unclosed_entry_commission = -0.0;
  double commission_including_open_fees = -0.0;
};

// Compiles `source` with `options`, runs it over `candles` on the chart `binding` with the strategy settings
// `declaration` (the script's own declaration when none is given) and collects the result. The first error of
// the compile, the checks, the declaration reader or a bar is returned as it is. The candles are taken by value
// and handed back in the result, so that a caller who moves them in spares the run a copy of every bar.
Result<OfflineRunResult> run_offline(std::string_view source, std::vector<Candle> candles,
                                     const ChartBinding& binding, std::optional<StrategyDeclaration> declaration,
                                     const CompileOptions& options = {});

// The entry commission still attributed to the open trades' quantity, summed from -0.0.
double unclosed_entry_commission(const std::vector<OpenTrade>& open_trades);

// The largest fall of the closed trades' cumulative profit from its running peak, the peak starting at the
// first trade's value; 0 with fewer than two trades. NaN values leave the peak and the result as they are.
double trade_cumulative_drawdown(const std::vector<ClosedTrade>& closed_trades);

// The open trades valued at `last` with the rate `fx_rate`, in open-trade order.
std::vector<OpenTradeSnapshot> snapshot_open_trades(const std::vector<OpenTrade>& open_trades, const Candle& last,
                                                    double fx_rate);

}  // namespace duru

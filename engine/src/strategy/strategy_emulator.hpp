// The strategy emulator as the engine meets it: it owns the emulator's state for one run, carries out the
// order statements and the bar driver's strategy steps through the engine's strategy hooks, publishes the
// strategy.* values, and keeps the bar driver's trading view in step with its own records.
//
// The emulator's state is the one record of orders, trades and equity trackers. The bar driver keeps a plain
// view of the position (engine.trading) for its bar-start figures; after every step that may change trades
// the emulator copies its trades and counters into that view, and the equity trackers both sides move are
// merged (peaks and run-up take the larger, the closed-equity low the smaller value), so each side sees the
// other's marks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "interpreter/closed_trade_loop_hooks.hpp"
#include "interpreter/engine_state.hpp"
#include "interpreter/strategy_hooks.hpp"
#include "strategy/order_statements.hpp"
#include "strategy/strategy_state.hpp"
#include "strategy/strategy_values.hpp"

namespace duru {

class StrategyEmulator : public StrategyHooks, public ClosedTradeLoopHooks {
 public:
  StrategyEmulator(Engine& engine, StrategyDeclaration declaration);

  StrategyState state;

  std::optional<Status> exec_order_statement(Engine& engine, const Expression& expression) override;
  void start_bar(Engine& engine, const Candle& candle) override;
  // A whole bar's pass (no segment) comes right after start_bar, as the bar driver runs them.
  Status apply_pending_orders(Engine& engine, const Candle& candle, bool before_script,
                              std::optional<std::pair<double, double>> segment) override;
  Status apply_orders_on_close(Engine& engine, const Candle& candle, bool on_close) override;
  bool has_on_close_orders(const Engine& engine) const override;
  void close_on_max_intraday_orders(Engine& engine, double price) override;
  void strategy_series_values(Engine& engine, double price) override;
  void strategy_trade_statistics(Engine& engine) override;
  // The bar's equity point. The bar driver hands over the bar's close time in the chart timeframe, which it
  // has already worked out for the bar's series, so the clock is not asked twice.
  Status commit_bar_equity_stats(Engine& engine, std::int64_t close_time, double close) override;

  // The verdict on a for loop over the closed trades, worked out on its first run and kept for the run.
  const ClosedTradesLoopAnalysis* analyze_closed_trades_loop(Engine& engine, const For& statement) override;
  std::uint64_t closed_trade_count(const Engine& engine) const override;

  // Copies the position values and trackers into the engine's built-in values.
  void publish_series_values(Engine& engine) const;
  // Copies the trade statistics into the engine's built-in values.
  void publish_trade_statistics(Engine& engine) const;
  // Brings the bar driver's trading view up to date with the emulator's records.
  void sync_trading_view(Engine& engine);
  // The same after a change made outside the emulator's own steps (a live fill merged into an open trade
  // changes neither the fill counter nor the number of trades), copying the open trades in any case.
  void resync_trading_view(Engine& engine);

 private:
  std::vector<NameId> statistic_names_;  // in the order of StrategyTradeStatistics' fields
  std::vector<std::vector<std::uint8_t>> statement_kinds_;  // by unit + 1 (0: absent), ExprId: 0 unseen, else kind + 1
  // The list sizes in bytes: the same test as their counts, without a division by the record size.
  struct SyncKey {
    std::uint64_t fill_counter = 0;
    std::size_t open_bytes = 0, closed_bytes = 0;
    bool operator==(const SyncKey&) const = default;
  };
  std::optional<SyncKey> synced_key_;
  // Whether the entry checks' copy of the open trades may be behind them. The view's key tells a changed
  // list (every change of the open trades takes a fill counter value or changes their number, and a change
  // made outside the emulator's steps comes through resync_trading_view): a list changed since the last sync
  // differs from its key, and a sync that copied a changed list into the view raises this flag, which
  // start_bar lowers once the copy is refreshed.
  bool copy_stale_ = true;
  SyncKey current_key() const {
    return SyncKey{state.fill_counter, state.open_trades.size() * sizeof(OpenTrade),
                   state.closed_trades.size() * sizeof(ClosedTrade)};
  }
  // sync_trading_view's body, inlined into the steps every bar takes: most syncs find nothing to do, and the
  // call would cost them about as much as the test.
  [[gnu::always_inline]] inline void sync_view(Engine& engine);
  // The part of sync_view that brings the view's closed profits up to date.
  [[gnu::always_inline]] inline void sync_closed_profits(TradingState& view);
  // The part of sync_view that a step which filled nothing still needs: without a fill the emulator's trades
  // and closed lists stay as the last sync left them, while the equity trackers may have moved (and the bar
  // driver resets its own daily counters between two syncs, so those are copied in any case).
  [[gnu::always_inline]] inline void sync_marks(Engine& engine);
  // sync_marks after the walk of a flat bar with nothing pending, which the bar driver runs right after
  // start_bar: that start's sync left every pair of trackers the same, and the walk moved only four of the
  // emulator's, each in one direction (the peaks, the drawdown and the run-up up, the closed-equity low down),
  // so the merge would take the emulator's value of each of those four and keep the rest: a copy of the four.
  [[gnu::always_inline]] inline void publish_flat_marks(Engine& engine);
  // The flat walk's inputs (the closed profits it summed, the FX rate, the close-pass flag) and the four
  // trackers it left. The walk only raises or lowers each tracker to a figure of those inputs, so a second walk
  // with the same inputs that finds the trackers as the first left them leaves them as they are. Kept only
  // when the equity the walk takes does not depend on the bar's prices: without trades that equity is the
  // closed equity plus a signed zero (or the product of one with the FX rate), whose sign matters only when
  // the closed equity is zero or the rate is not finite.
  static constexpr std::size_t kNotKept = static_cast<std::size_t>(-1);  // no list is that long
  struct FlatWalk {
    bool close_pass = false;
    std::size_t closed_count = kNotKept;  // kNotKept when nothing is kept
    double fx = 0;
    double peak = 0, drawdown = 0, closed_low = 0, runup = 0;
  };
  FlatWalk flat_walk_;
  // Whether the flat walk of this bar would leave every tracker as it is.
  [[gnu::always_inline]] inline bool flat_walk_settled() const;
  // The walk of a flat bar with nothing pending, which then records its inputs and result in flat_walk_.
  [[gnu::noinline]] void walk_flat_bar(Engine& engine, const Candle& candle);
  // apply_pending_orders on a whole bar with nothing pending and trades held: the walk along the bar's path.
  [[gnu::noinline]] Status walk_held_bar(Engine& engine, const Candle& candle, bool before_script);
  // apply_pending_orders with something pending, a trace or a part of a bar.
  [[gnu::noinline]] Status run_open_pass(Engine& engine, const Candle& candle, bool before_script,
                                         std::optional<std::pair<double, double>> segment);
  // strategy_trade_statistics on a bar that starts a day or follows a close.
  [[gnu::noinline]] void refresh_trade_statistics(Engine& engine);
  // The key of the equity point's terms: the view's key with the closed profits in place of the closed trades.
  SyncKey terms_key() const {
    return SyncKey{state.fill_counter, state.open_trades.size() * sizeof(OpenTrade),
                   state.closed_profits.size() * sizeof(double)};
  }
  // The equity point's terms as the trades last changed them, and their key.
  EquityPointTerms point_terms_;
  std::optional<SyncKey> point_terms_key_;
  // commit_bar_equity_stats past its common case: the terms taken again where the trades changed, and the
  // point appended as the curve takes any.
  [[gnu::noinline]] Status push_point_generally(std::int64_t close_time, double close);
  // The merge of the trackers both sides move, for the syncs that find some pair apart.
  [[gnu::noinline]] void merge_marks(TradingState& view);
  // The two copies of sync_trading_view that most syncs skip, kept out of its body.
  [[gnu::noinline]] void copy_open_trades(TradingState& view, const SyncKey& key);
  [[gnu::noinline]] void copy_closed_profits(TradingState& view);
  std::size_t synced_closed_ = 0;
  bool restart_day_peak_ = false;
  bool exit_trace_ = false;  // DURU_LOG_EXIT, as set when the run's first bar started
  OrderTraceSwitches order_traces_;  // likewise, for the order statements
  std::optional<std::int64_t> day_open_;  // open of the UTC day of the last bar, when it had one
  // Whether the day keys were last taken on an intraday chart for a day with an open (day_open_): both are
  // that open then.
  bool keyed_intraday_day_ = false;
  // start_bar's filled-order day and loss day for a bar at `time`, moved on (with the counters and flags
  // that restart with them) where they change.
  [[gnu::noinline]] void take_day_keys(std::int64_t time, bool intraday);
  std::unordered_map<const For*, std::optional<ClosedTradesLoopAnalysis>> loop_verdicts_;
};

// Builds the emulator for the engine's run and installs it as the engine's strategy hooks. The caller keeps
// the emulator alive as long as the engine. The symbol's tick and contract step are read from the engine's
// constants (with the bar driver's defaults where the chart gave none).
std::unique_ptr<StrategyEmulator> install_strategy_emulator(Engine& engine, StrategyDeclaration declaration);

// The engine's emulator, or none when the run has no strategy emulator.
StrategyEmulator* strategy_emulator_of(Engine& engine);

}  // namespace duru

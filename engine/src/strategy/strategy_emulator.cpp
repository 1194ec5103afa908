// The emulator behind the engine's strategy hooks.
#include "strategy/strategy_emulator.hpp"

#include <cmath>

#include "analysis/division/division_analysis.hpp"
#include "strategy/closed_trades_loop_analysis.hpp"
#include "interpreter/equity_marks.hpp"
#include "strategy/close_pass.hpp"
#include "strategy/equity_terms.hpp"
#include "strategy/equity_trackers.hpp"
#include "strategy/open_pass.hpp"
#include "strategy/forced_closes.hpp"
#include "strategy/intrabar_path.hpp"
#include "strategy/order_statements.hpp"
#include "strategy/strategy_values.hpp"
#include "support/env_switch.hpp"
#include "support/float_extremes.hpp"
#include "support/time/civil_date.hpp"

namespace duru {

namespace {

constexpr std::int64_t kDayMs = 86400000;

struct StatisticName {
  const char* name;
  double StrategyTradeStatistics::*field;
};

constexpr StatisticName kStatistics[] = {
    {"strategy.grossprofit", &StrategyTradeStatistics::grossprofit},
    {"strategy.grossloss", &StrategyTradeStatistics::grossloss},
    {"strategy.wintrades", &StrategyTradeStatistics::wintrades},
    {"strategy.losstrades", &StrategyTradeStatistics::losstrades},
    {"strategy.eventrades", &StrategyTradeStatistics::eventrades},
    {"strategy.percentprofitable", &StrategyTradeStatistics::percentprofitable},
    {"strategy.avg_trade", &StrategyTradeStatistics::avg_trade},
    {"strategy.avg_winning_trade", &StrategyTradeStatistics::avg_winning_trade},
    {"strategy.avg_losing_trade", &StrategyTradeStatistics::avg_losing_trade},
    {"strategy.largest_winning_trade", &StrategyTradeStatistics::largest_winning_trade},
    {"strategy.largest_losing_trade", &StrategyTradeStatistics::largest_losing_trade},
    {"strategy.avg_trade_percent", &StrategyTradeStatistics::avg_trade_percent},
    {"strategy.avg_winning_trade_percent", &StrategyTradeStatistics::avg_winning_trade_percent},
    {"strategy.avg_losing_trade_percent", &StrategyTradeStatistics::avg_losing_trade_percent},
    {"strategy.largest_winning_trade_percent", &StrategyTradeStatistics::largest_winning_trade_percent},
    {"strategy.largest_losing_trade_percent", &StrategyTradeStatistics::largest_losing_trade_percent},
};

std::optional<double> constant_number(const Engine& engine, NameId name, double fallback) {
  const Value* v = engine.store.builtin_values.find(name);
  if (!v) return fallback;
  if (!v->is_number()) return std::nullopt;
  return v->as_number();
}

bool is_intraday_chart(Engine& engine) {
  if (!engine.chart_timeframe.is_string()) return false;
  engine.bar_clock.chart_timeframe(engine.chart_timeframe);  // read again only when the text changes
  return engine.bar_clock.intraday();
}

HeldTrade held_view(const OpenTrade& t) {
  HeldTrade h;
  h.entry_id = t.entry_id;
  h.entry_time = t.entry_time;
  h.entry_price = t.entry_price;
  h.initial_quantity = t.commission_basis_qty;  // the view spreads the entry commission over this quantity
  h.quantity = t.qty;
  h.entry_commission = t.entry_commission;
  h.carried_amount = t.realized_adjustment;
  h.direction = t.direction;
  h.fill_id = t.fill_seq;
  return h;
}

// Both sides get the larger (merge_low: the smaller) mark, a NaN side taking the other's. Most syncs find
// the two sides equal already: nothing moved them since the last one.
void merge_high(double& a, double& b) {
  if (same_bits(a, b)) return;
  a = b = std::isnan(a) ? b : std::isnan(b) ? a : fmax_inline(a, b);
}

void merge_low(double& a, double& b) {
  if (same_bits(a, b)) return;
  a = b = std::isnan(a) ? b : std::isnan(b) ? a : fmin_inline(a, b);
}

// Out of line: the inlined destruction of the keys would take registers that every bar start then saves.
[[gnu::noinline]] void forget_entry_keys(StrategyState& state) { state.entry_keys.clear(); }

// The order counters the driver's view shows as the emulator keeps them.
void copy_order_counters(TradingState& view, const StrategyState& state) {
  view.fill_counter = state.fill_counter;
  view.daily_filled_orders = state.daily_filled_orders;
  view.daily_limit_hit = state.daily_limit_hit;
}

}  // namespace

StrategyEmulator::StrategyEmulator(Engine& engine, StrategyDeclaration declaration)
    : state(std::move(declaration), engine.has_version ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(
                                                             engine.version))
                                                       : std::nullopt) {
  state.symbol.mintick = constant_number(engine, kNameSyminfoMintick, 0.01);
  state.symbol.mincontract = constant_number(engine, engine.bar_names.mincontract, 0.00001);
  if (engine.chart.account_fx) state.account_fx = &*engine.chart.account_fx;
  for (const StatisticName& s : kStatistics) statistic_names_.push_back(engine.names.intern(s.name));
  sync_trading_view(engine);
}

std::optional<Status> StrategyEmulator::exec_order_statement(Engine& engine, const Expression& expression) {
  // Bodies of calls the division analysis did not follow (every call outside versions 3 to 5) run under the
  // absent unit; they share the first table, and unit u uses table u + 1.
  const std::size_t unit = engine.current_unit == kAbsentDivisionUnit ? 0 : engine.current_unit + 1;
  if (statement_kinds_.size() <= unit) statement_kinds_.resize(unit + 1);
  std::vector<std::uint8_t>& kinds = statement_kinds_[unit];
  if (kinds.size() <= expression.id) kinds.resize(static_cast<std::size_t>(expression.id) + 1, 0);
  std::uint8_t& known = kinds[expression.id];
  if (known == 0) known = static_cast<std::uint8_t>(order_statement_kind(expression)) + 1;
  const auto kind = static_cast<OrderStatement>(known - 1);
  if (kind == OrderStatement::None) return std::nullopt;
  // Order statements change pending orders only, never trades, so the trading view stays as it is.
  return exec_strategy_order_call(engine, state, expression, kind, order_traces_);
}

void StrategyEmulator::start_bar(Engine& engine, const Candle& candle) {
  // Every path that runs bars (a backtest, a live session's warm-up, the test harnesses) starts at bar 0, where
  // the trace switches are read for the whole run: searching the environment costs more than an empty bar's
  // whole open pass.
  if (engine.bar_index == 0) [[unlikely]] {
    exit_trace_ = env_switch_set("DURU_LOG_EXIT");
    order_traces_ = OrderTraceSwitches{env_switch_set("DURU_LOG_ENTRY"), exit_trace_};
  }
  state.bar_index = static_cast<std::int64_t>(engine.bar_index);
  state.bar_time = candle.time;
  state.bar_fx_rate = engine.bar_fx_rate;
  state.rerun = false;
  if (state.close_at_next_open) {
    // The bar driver closes the position at this bar's open through close_on_max_intraday_orders.
    state.close_at_next_open = false;
    engine.trading.pending_intraday_close = true;
  }
  // On an intraday chart both day keys are the UTC day's open, so a bar of the day the keys were last taken
  // for finds them where they are (the keys' day lies in the calendar's range, so the unsigned distance from
  // its open tells a bar of that day without an overflow).
  const bool intraday = is_intraday_chart(engine);
  if (!(intraday && keyed_intraday_day_ &&
        static_cast<std::uint64_t>(candle.time) - static_cast<std::uint64_t>(*day_open_) <
            static_cast<std::uint64_t>(kDayMs))) [[unlikely]]
    take_day_keys(candle.time, intraday);
  if (!state.entry_keys.empty()) [[unlikely]] forget_entry_keys(state);
  state.path_point = 0;
  state.mark_price = candle.close;
  // Most bars find the open trades as the last bar left them (flat, or holding the same trades): the copy
  // has nothing to refresh, and the position is the one the last bar's start took from the same trades.
  if (copy_stale_ || current_key() != synced_key_) [[unlikely]] {
    state.position_size = signed_position(state);
    refresh_open_trades_copy(state);
    sync_trading_view(engine);
    copy_stale_ = false;
    return;
  }
  // The view's trades are the emulator's already; the rest of sync_view.
  sync_closed_profits(engine.trading);
  sync_marks(engine);
}

void StrategyEmulator::take_day_keys(std::int64_t time, bool intraday) {
  // The UTC day's open, computed once per day: every instant of a day that opened successfully opens there
  // (a day open lies in the calendar's range, so adding a day cannot overflow). A daily bucket in UTC is the
  // day itself: its open is the day's first millisecond, and the bucket exists exactly when the day lies in
  // the calendar's range, so the open takes no calendar conversion.
  if (!day_open_ || time < *day_open_ || time >= *day_open_ + kDayMs) {
    const std::int64_t day = floor_div(time, kDayMs);
    day_open_ = days_in_calendar_range(day) ? std::optional<std::int64_t>(day * kDayMs) : std::nullopt;
  }
  const std::optional<std::int64_t>& day_open = day_open_;
  keyed_intraday_day_ = intraday && day_open;
  const std::int64_t filled_day = intraday && day_open ? *day_open : time;
  if (state.filled_orders_day != filled_day) {
    state.filled_orders_day = filled_day;
    state.daily_filled_orders = 0;
    state.daily_limit_hit = false;
  }
  // Without a day open the time lies outside the calendar, where the day's start need not be a 64-bit number;
  // the bar driver refuses such a bar as an invalid timestamp right after this step, so any key will do.
  std::int64_t loss_day = time;
  if (day_open)
    loss_day = *day_open;
  else if (__builtin_mul_overflow(floor_div(time, kDayMs), kDayMs, &loss_day))
    loss_day = time;
  if (state.loss_day != loss_day) {
    state.loss_day = loss_day;
    restart_day_peak_ = true;
    if (state.loss_stop_day != loss_day) state.loss_stop_day.reset();
  }
}

Status StrategyEmulator::apply_pending_orders(Engine& engine, const Candle& candle, bool before_script,
                                              std::optional<std::pair<double, double>> segment) {
  // A whole bar with nothing pending and no trace (most bars of most scripts): the pass only walks the bar's
  // path, where the one change to the trades, a margin call, takes a fill counter value.
  if (!segment && state.pending_orders.empty() && !exit_trace_) [[likely]] {
    if (!state.open_trades.empty()) return walk_held_bar(engine, candle, before_script);
    if (flat_walk_settled()) [[likely]] {
      // The trackers stay, and the view holds them already since the bar's start; the path position
      // becomes the close's, as after the walk.
      state.path_point = intrabar_path_point(candle, 2, 1.0).position;
      copy_order_counters(engine.trading, state);
      return {};
    }
    walk_flat_bar(engine, candle);
    return {};
  }
  return run_open_pass(engine, candle, before_script, segment);
}

bool StrategyEmulator::flat_walk_settled() const {
  const FlatWalk& f = flat_walk_;
  return f.closed_count == state.closed_profits.size() && f.close_pass == state.close_pass &&
         (differing_bits(f.fx, state.bar_fx_rate) | differing_bits(f.peak, state.equity_peak) |
          differing_bits(f.drawdown, state.max_drawdown) | differing_bits(f.closed_low, state.closed_equity_low) |
          differing_bits(f.runup, state.max_runup)) == 0;
}

void StrategyEmulator::walk_flat_bar(Engine& engine, const Candle& candle) {
  std::uint64_t cursor = 0;
  mark_flat_path_to_close(state, candle, cursor, std::nullopt);
  publish_flat_marks(engine);
  const double closed = closed_equity(state);
  const double fx = state.bar_fx_rate;
  const bool kept = same_bits(closed + -0.0 * fx, closed + 0.0);
  flat_walk_ = FlatWalk{state.close_pass, kept ? state.closed_profits.size() : kNotKept, fx, state.equity_peak,
                        state.max_drawdown, state.closed_equity_low, state.max_runup};
}

Status StrategyEmulator::walk_held_bar(Engine& engine, const Candle& candle, bool before_script) {
  // The walk leaves the close-pass flag as it found it: only the order passes raise it.
  if (!walk_whole_bar(state, candle)) [[likely]] {
    // Without a fill the walk moved the same four trackers as a flat bar's walk does, each in one direction
    // (excursions aside, which the view does not hold), right after start_bar's sync: the copy of the four
    // is the merge.
    publish_flat_marks(engine);
    return {};
  }
  sync_trading_view(engine);  // out of line: a margin call that fills is rare
  // A margin call at the open is part of the position the script sees on this bar.
  if (before_script) take_position_snapshot(engine.trading);
  return {};
}

Status StrategyEmulator::run_open_pass(Engine& engine, const Candle& candle, bool before_script,
                                       std::optional<std::pair<double, double>> segment) {
  std::optional<PathSection> section;
  if (segment) section = PathSection{segment->first, segment->second};
  const bool saved = state.close_pass;
  const std::uint64_t fills_before = state.fill_counter;
  const bool nothing_pending = state.pending_orders.empty();
  ::duru::apply_pending_orders(state, candle, before_script, section, exit_trace_);
  state.close_pass = saved;
  // With nothing pending the pass only walks the bar's path, where the one change to the trades, a margin
  // call, takes a fill counter value.
  if (nothing_pending && state.fill_counter == fills_before) [[likely]] {
    sync_marks(engine);
    return {};
  }
  sync_view(engine);
  if (before_script && state.fill_counter != fills_before) {
    // Fills at the open are part of the position the script sees on this bar.
    take_position_snapshot(engine.trading);
  }
  return {};
}

Status StrategyEmulator::apply_orders_on_close(Engine& engine, const Candle& candle, bool on_close) {
  // The close pass runs with the close-pass flag raised; when it closed trades outside an enclosing close
  // pass, the equity peak and drawdown take in the equity at the close.
  const bool was_raised = state.close_pass;
  const std::size_t closed_before = state.closed_trades.size();
  state.close_pass = true;
  ::duru::apply_orders_on_close(state, candle, on_close, exit_trace_);
  state.close_pass = was_raised;
  if (!was_raised && state.closed_trades.size() != closed_before)
    update_equity_extremes(state, candle.close, candle.close, state.path_point, false);
  sync_trading_view(engine);
  return {};
}

bool StrategyEmulator::has_on_close_orders(const Engine&) const {
  // Most bars ask with nothing pending: one test before the walk.
  if (state.pending_orders.empty()) [[likely]]
    return false;
  for (const StrategyOrder& o : state.pending_orders)
    if (o.immediately) return true;
  return false;
}

void StrategyEmulator::close_on_max_intraday_orders(Engine& engine, double price) {
  ::duru::close_on_max_intraday_orders(state, price);
  publish_series_values(engine);
  publish_trade_statistics(engine);
  sync_trading_view(engine);
}

void StrategyEmulator::strategy_series_values(Engine& engine, double price) {
  ::duru::strategy_series_values(state, price);
  publish_series_values(engine);
  publish_trade_statistics(engine);
  sync_trading_view(engine);
}

void StrategyEmulator::strategy_trade_statistics(Engine& engine) {
  // Most bars neither start a day nor follow a close: one test, and no registers to save for the rest.
  if (!restart_day_peak_ && state.closed_trades.size() == state.statistics_closed_count) [[likely]]
    return;
  refresh_trade_statistics(engine);
}

void StrategyEmulator::refresh_trade_statistics(Engine& engine) {
  if (restart_day_peak_) {
    // The day's equity peak restarts at the equity after the bar's open pass.
    restart_day_peak_ = false;
    state.day_equity_peak = equity_with_open_profit(state, state.mark_price);
  }
  if (::duru::strategy_trade_statistics(state)) publish_trade_statistics(engine);
}

Status StrategyEmulator::commit_bar_equity_stats(Engine&, std::int64_t close_time, double close) {
  if (!state.equity_curve) return {};
  // The terms change only with the trades: every change of the open trades takes a fill counter value or
  // changes their number, every close adds a closed profit, and a change made outside the emulator's steps
  // comes through resync_trading_view.
  // Most bars keep the terms and continue the curve's last segment: that case makes no call, and any other
  // leaves the curve as it was for the general append.
  if (point_terms_key_ && *point_terms_key_ == terms_key() &&
      state.equity_curve->push_continuing(close_time, point_terms_.base, equity_point_open_profit(state, close),
                                          point_terms_.position, point_terms_.open_trade_count)) [[likely]]
    return {};
  return push_point_generally(close_time, close);
}

Status StrategyEmulator::push_point_generally(std::int64_t close_time, double close) {
  if (!(point_terms_key_ && *point_terms_key_ == terms_key())) {
    point_terms_ = equity_point_terms(state);
    point_terms_key_ = terms_key();
  }
  push_equity_point(state, point_terms_, close_time, close);
  return {};
}

const ClosedTradesLoopAnalysis* StrategyEmulator::analyze_closed_trades_loop(Engine&, const For& statement) {
  auto it = loop_verdicts_.find(&statement);
  if (it == loop_verdicts_.end()) it = loop_verdicts_.emplace(&statement, ::duru::analyze_closed_trades_loop(statement)).first;
  return it->second ? &*it->second : nullptr;
}

std::uint64_t StrategyEmulator::closed_trade_count(const Engine&) const { return state.closed_trades.size(); }

void StrategyEmulator::publish_series_values(Engine& engine) const {
  const BarNames& n = engine.bar_names;
  VariableScope& out = engine.store.builtin_values;
  const StrategySeriesValues& v = state.series_values;
  out.set(n.position_size, Value::number(v.position_size));
  out.set(n.position_avg_price, v.position_avg_price ? Value::number(*v.position_avg_price) : Value::na());
  out.set(n.opentrades, Value::number(v.opentrades));
  out.set(n.capital_held, Value::number(v.capital_held));
  out.set(n.closedtrades, Value::number(v.closedtrades));
  out.set(n.equity, Value::number(v.equity));
  out.set(n.netprofit, Value::number(v.netprofit));
  out.set(n.openprofit, Value::number(v.openprofit));
  out.set(n.held_all, Value::number(v.max_contracts_held_all));
  out.set(n.held_long, Value::number(v.max_contracts_held_long));
  out.set(n.held_short, Value::number(v.max_contracts_held_short));
  out.set(n.max_drawdown, Value::number(v.max_drawdown));
  out.set(n.max_runup, Value::number(v.max_runup));
}

void StrategyEmulator::publish_trade_statistics(Engine& engine) const {
  VariableScope& out = engine.store.builtin_values;
  for (std::size_t i = 0; i < statistic_names_.size(); ++i)
    out.set_number(statistic_names_[i], state.trade_statistics.*kStatistics[i].field);
}

void StrategyEmulator::sync_trading_view(Engine& engine) { sync_view(engine); }

void StrategyEmulator::sync_view(Engine& engine) {
  TradingState& view = engine.trading;
  // Every change of the open trades takes a fill counter value or changes their number, so an unchanged key
  // leaves the view's trades as they are (no copying on bars without fills).
  const SyncKey key = current_key();
  if (key != synced_key_) [[unlikely]]
    copy_open_trades(view, key);
  sync_closed_profits(view);
  sync_marks(engine);
}

void StrategyEmulator::sync_closed_profits(TradingState& view) {
  // The view's closed profits already are the emulator's when neither list moved since the last sync.
  if (synced_closed_ != state.closed_profits.size() || view.closed_trade_profits.size() != synced_closed_)
      [[unlikely]]
    copy_closed_profits(view);
}

void StrategyEmulator::sync_marks(Engine& engine) {
  TradingState& view = engine.trading;
  copy_order_counters(view, state);
  EquityMarks& m = view.marks;
  // One test for the usual case, every pair already the same bits: the bits in which some pair differs,
  // gathered without a branch per pair.
  const std::uint64_t apart = differing_bits(view.max_held_all, state.max_contracts_held_all) |
                              differing_bits(view.max_held_long, state.max_contracts_held_long) |
                              differing_bits(view.max_held_short, state.max_contracts_held_short) |
                              differing_bits(m.equity_peak, state.risk_equity_peak) |
                              differing_bits(m.realized_trough, state.closed_equity_low) |
                              differing_bits(m.drawdown_peak, state.equity_peak) |
                              differing_bits(m.max_drawdown, state.max_drawdown) |
                              differing_bits(m.max_runup, state.max_runup);
  if (apart != 0) [[unlikely]]
    merge_marks(view);
}

void StrategyEmulator::publish_flat_marks(Engine& engine) {
  TradingState& view = engine.trading;
  copy_order_counters(view, state);
  EquityMarks& m = view.marks;
  m.drawdown_peak = state.equity_peak;
  m.max_drawdown = state.max_drawdown;
  m.realized_trough = state.closed_equity_low;
  m.max_runup = state.max_runup;
}

void StrategyEmulator::merge_marks(TradingState& view) {
  EquityMarks& m = view.marks;
  merge_high(view.max_held_all, state.max_contracts_held_all);
  merge_high(view.max_held_long, state.max_contracts_held_long);
  merge_high(view.max_held_short, state.max_contracts_held_short);
  merge_high(m.equity_peak, state.risk_equity_peak);
  merge_low(m.realized_trough, state.closed_equity_low);
  merge_high(m.drawdown_peak, state.equity_peak);
  merge_high(m.max_drawdown, state.max_drawdown);
  merge_high(m.max_runup, state.max_runup);
}

void StrategyEmulator::copy_open_trades(TradingState& view, const SyncKey& key) {
  synced_key_ = key;
  copy_stale_ = true;
  view.open_trades.clear();
  for (const OpenTrade& t : state.open_trades) view.open_trades.push_back(held_view(t));
}

void StrategyEmulator::copy_closed_profits(TradingState& view) {
  if (synced_closed_ > state.closed_profits.size()) synced_closed_ = 0;
  view.closed_trade_profits.resize(synced_closed_);
  for (std::size_t k = synced_closed_; k < state.closed_profits.size(); ++k)
    view.closed_trade_profits.push_back(state.closed_profits[k]);
  synced_closed_ = state.closed_profits.size();
}

void StrategyEmulator::resync_trading_view(Engine& engine) {
  synced_key_.reset();
  point_terms_key_.reset();
  state.held_bar_bounds = HeldBarBounds{};
  flat_walk_ = FlatWalk{};
  copy_stale_ = true;
  sync_trading_view(engine);
}

std::unique_ptr<StrategyEmulator> install_strategy_emulator(Engine& engine, StrategyDeclaration declaration) {
  // The bar driver's settings and trading view start from the same declaration.
  engine.strategy.initial_capital = declaration.initial_capital;
  engine.strategy.account_currency = declaration.currency;
  engine.strategy.process_orders_on_close = declaration.process_orders_on_close;
  engine.strategy.calc_on_order_fills = declaration.calc_on_order_fills;
  engine.trading = TradingState(declaration.initial_capital);
  auto emulator = std::make_unique<StrategyEmulator>(engine, std::move(declaration));
  engine.strategy_hooks = emulator.get();
  engine.closed_trade_loops = emulator.get();
  return emulator;
}

StrategyEmulator* strategy_emulator_of(Engine& engine) { return dynamic_cast<StrategyEmulator*>(engine.strategy_hooks); }

}  // namespace duru

// One bar: bookkeeping, series, runs of the script, traces, orders on close, commit.
#include "interpreter/bar_driver.hpp"

#include <cmath>
#include <iterator>

#include "interpreter/bar_commit.hpp"
#include "interpreter/bar_series.hpp"
#include "interpreter/bar_trace.hpp"
#include "interpreter/calendar.hpp"
#include "interpreter/equity_marks.hpp"
#include "interpreter/intrabar_recalculation.hpp"
#include "support/float_extremes.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"
#include "values/map_value.hpp"

namespace duru {

namespace {

// The steps below run once a bar, each from one place in the driver, and are inlined there: the driver is
// too large for the compiler to inline them on its own, and a bar would pay a call for each.

[[gnu::always_inline]] inline void update_max_contracts_held(TradingState& s) {
  // Without open trades both sums are zero, which raises no mark: the marks start at zero and only rise.
  if (s.open_trades.empty()) return;
  double long_held = 0.0, short_held = 0.0;
  for (const HeldTrade& t : s.open_trades) (t.direction == TradeDirection::Long ? long_held : short_held) += t.quantity;
  auto raise = [](double& mark, double candidate) {
    if (candidate > mark) mark = candidate;
  };
  raise(s.max_held_all, fmax_inline(long_held, short_held));
  raise(s.max_held_long, long_held);
  raise(s.max_held_short, short_held);
}

// How the driver writes its built-in values. The first bar gives each its kind; from then on every one of
// them already holds the kind it gets (a number, or a bool for the bar states), so a later bar changes only
// the payload, one store instead of two. The kinds stay because the values hold numbers, bools and na only:
// besides the driver, only the engine's own set-up and the emulator's published values write them, and the
// emulator publishes the same kinds; a script never does. The average price alone moves between na and a
// number, and is written whole on every bar. The confirmed state, which only the driver writes and only on
// the first bar, tells the two apart: nothing removes a built-in value.
template <bool Settled>
struct BuiltinWrites {
  static void number(OptValue& slot, double d) {
    if constexpr (Settled)
      slot.replace_number(d);
    else
      slot.set_unshared_number(d);
  }
  static void boolean(OptValue& slot, bool b) {
    if constexpr (Settled)
      slot.replace_bool(b);
    else
      slot.set_unshared_bool(b);
  }
};

// Step 21: the position values of the snapshot taken at bar start, into the built-in values' block.
template <bool Settled>
[[gnu::always_inline]] inline void set_position_values(Engine& e, OptValue* out, double equity, double netprofit) {
  using Put = BuiltinWrites<Settled>;
  const PositionSnapshot& snapshot = e.trading.position_snapshot;
  if (snapshot.trades == 0) {
    // The empty sums.
    Put::number(out[kNamePositionSize], -0.0);
    out[kNamePositionAvgPrice].set_unshared_na();
    Put::number(out[kNameOpentrades], 0.0);
    Put::number(out[kNameCapitalHeld], -0.0);
  } else {
    Put::number(out[kNamePositionSize], e.trading.position_at_bar_start);
    out[kNamePositionAvgPrice].set_unshared_number(snapshot.cost / snapshot.quantity);
    Put::number(out[kNameOpentrades], static_cast<double>(snapshot.trades));
    Put::number(out[kNameCapitalHeld], snapshot.capital_held);
  }
  Put::number(out[kNameClosedtrades], static_cast<double>(e.trading.closed_trade_profits.size()));
  Put::number(out[kNameInitialCapital], e.strategy.initial_capital);
  Put::number(out[kNameEquity], equity);
  Put::number(out[kNameNetprofit], netprofit);
}

// The built-in values that stay the same on every bar, written on the first: the confirmed state and the
// defaults of the symbol's figures the chart did not give.
inline void set_bar_constants(OptValue* out) {
  out[kNameIsconfirmed].set_bool(true);
  if (!out[kNameSyminfoMintick].has_value()) out[kNameSyminfoMintick].set_number(0.01);
  if (!out[kNameMincontract].has_value()) out[kNameMincontract].set_number(0.00001);
  if (!out[kNamePointvalue].has_value()) out[kNamePointvalue].set_number(1.0);
}

// Step 23: true range from the bar's high and low and the last committed close; a close that fails to convert
// leaves the previous value in place (on the first bar there is none, so the value always gets its kind then).
// The high and low are the candle's: the bar's series were just set from it, as numbers.
template <bool Settled>
[[gnu::always_inline]] inline void set_true_range(Engine& e, OptValue* out, const Candle& candle) {
  double tr = candle.high - candle.low;
  const HistoryList* closes = e.store.series_history_of(kNameClose);
  if (closes && !closes->empty() && !closes->back().is_na()) {
    Result<double> prev = to_number(closes->back());
    if (!prev) return;
    const double p = *prev;
    if (!std::isnan(p)) tr = fmax_inline(tr, fmax_inline(std::fabs(candle.high - p), std::fabs(candle.low - p)));
  }
  BuiltinWrites<Settled>::number(out[kNameTaTr], tr);
  BuiltinWrites<Settled>::number(out[kNameTr], tr);
}

// Step 24: the kept arrays and maps get cells of their own for this bar, so the history committed for earlier
// bars keeps its contents while this bar changes them. A cell that nothing else holds (no history entry, no
// element, field or saved state) keeps serving: a new one would only be told apart by what holds the old.
// Out of line, so that the walk over the names, which most scripts have none for, stays small enough to
// inline into the driver.
[[gnu::noinline]] void recell_kept_container(Engine& e, VariableScope& kept, NameId n) {
  Value* v = kept.find(n);
  if (!v || e.is_varip_name(n)) return;
  if (v->is(ValueKind::Array)) {
    const ArrayStorage& a = v->array();
    if (a.refs > 1 || a.slice || a.has_slice_views) *v = snapshot_array_value(*v);
  } else if (v->is(ValueKind::Map)) {
    if (v->map().refs > 1) *v = copy_map_value(*v);
  }
}

[[gnu::always_inline]] inline void recell_kept_containers(Engine& e) {
  VariableScope& kept = e.store.kept_containers;
  kept.for_each_name([&](NameId n) { recell_kept_container(e, kept, n); });
}

template <bool Settled>
[[gnu::always_inline]] inline void set_bar_states(Engine& e, OptValue* out, std::uint64_t bar_index,
                                                  double last_bar_index) {
  using Put = BuiltinWrites<Settled>;
  const bool last = static_cast<double>(bar_index) == last_bar_index;
  Put::boolean(out[kNameIsfirst], bar_index == 0);
  Put::boolean(out[kNameIslast], last);
  Put::boolean(out[kNameIslastconfirmedhistory], last);
  if (e.live_bridge) [[unlikely]] {
    const bool history = e.live_bridge->history;
    out[kNameIshistory].set_unshared_bool(history);
    out[kNameIsrealtime].set_unshared_bool(!history);
    Put::boolean(out[kNameIslastconfirmedhistory], last && history);
  }
}

// The driver's whole block of built-in values for the bar.
template <bool Settled>
[[gnu::always_inline]] inline void set_builtin_block(Engine& e, OptValue* out, const Candle& candle,
                                                     std::uint64_t bar_index, double last_bar_index, double equity,
                                                     double netprofit) {
  using Put = BuiltinWrites<Settled>;
  static_assert(kNameSyminfoMintick < kBuiltinBlockEnd && kNameTaTr < kBuiltinBlockEnd && kNameTr < kBuiltinBlockEnd);
  const TradingState& trading = e.trading;
  set_position_values<Settled>(e, out, equity, netprofit);
  if constexpr (!Settled) set_bar_constants(out);
  set_true_range<Settled>(e, out, candle);
  set_bar_states<Settled>(e, out, bar_index, last_bar_index);
  Put::number(out[kNameHeldAll], trading.max_held_all);
  Put::number(out[kNameHeldLong], trading.max_held_long);
  Put::number(out[kNameHeldShort], trading.max_held_short);
  Put::number(out[kNameOpenprofit], open_profit(trading.open_trades, candle.close, e.bar_fx_rate));
  Put::number(out[kNameMaxDrawdown], trading.marks.max_drawdown);
  Put::number(out[kNameMaxRunup], trading.marks.max_runup);
}

// Steps 26 and 28: the bar's index, the last bar's index and time, and the UTC calendar fields, as one block.
[[gnu::always_inline]] inline void set_bar_variables(Engine& e, std::uint64_t bar_index, double last_bar_index,
                                                     double last_bar_time, const UtcFieldNumbers& f) {
  // In the order of the names from kNameBarIndex to kNameWeekofyear.
  const double numbers[] = {static_cast<double>(bar_index),
                            last_bar_index,
                            last_bar_time,
                            f.day,
                            f.month,
                            f.year,
                            f.weekday,
                            f.hour,
                            f.minute,
                            f.second,
                            f.iso_week};
  static_assert(kNameBarIndex + std::size(numbers) == kBarBlockEnd);
  // The table was cleared with the bar's series, and nothing sets these names before this step.
  e.store.variables.set_cleared_block_numbers(kNameBarIndex, numbers, std::size(numbers));
}

// The profile readings around the parts of a bar. The bar is compiled once with them and once without, and
// the driver picks one per bar, so that a run without a profile pays no test for one at each part.
template <bool Profiled>
struct BarProfile {
  static std::optional<std::uint64_t> start(const Engine& e) {
    if constexpr (Profiled) return EngineProfile::start(e.profile);
    return std::nullopt;
  }
  static void add_since(Engine& e, ProfileDuration EngineProfile::*field, std::optional<std::uint64_t> from) {
    if constexpr (Profiled) {
      if (e.profile) e.profile->add_since((*e.profile).*field, from);
    }
  }
};

}  // namespace

namespace {

// The bar; inlined into run_bar, once with the profile readings and once without.
template <bool Profiled>
[[gnu::always_inline]] inline Status run_bar_with(Engine& e, std::uint64_t bar_index, const Candle& candle,
                                                  const std::vector<Statement>& statements, double last_bar_index,
                                                  double last_bar_time, bool recalc) {
  using Profile = BarProfile<Profiled>;
  TradingState& trading = e.trading;
  StrategyHooks& strategy = *e.strategy_hooks;

  e.bar_index = bar_index;
  e.bar_time = candle.time;
  // Without an FX feed the rate is 1.0 on every bar, as fx_rate_at answers; the call is only for a feed.
  e.bar_fx_rate = e.chart.account_fx ? fx_rate_at(e.chart, candle.time) : 1.0;
  strategy.start_bar(e, candle);
  trading.current_price = candle.close;
  trading.last_marked_price = 0;
  trading.in_recalc = false;
  if (trading.pending_intraday_close) {
    trading.pending_intraday_close = false;
    strategy.close_on_max_intraday_orders(e, candle.open);
  }

  // Trading days: the UTC day of the bar on intraday charts, every bar its own day otherwise.
  DURU_TRY(e.bar_clock.utc_fields(candle.time));
  const std::int64_t utc_day = e.bar_clock.utc_day_start();
  e.bar_clock.chart_timeframe(e.chart_timeframe);
  const std::int64_t order_day = e.bar_clock.intraday() ? utc_day : candle.time;
  if (trading.order_day != order_day) {
    trading.order_day = order_day;
    trading.daily_filled_orders = 0;
    trading.daily_limit_hit = false;
  }
  trading.order_keys_this_run.clear();
  take_position_snapshot(trading);
  e.store.position_size_history.push_back(trading.carried_position_size.value_or(trading.position_at_bar_start));
  trading.carried_position_size.reset();

  auto pending_start = Profile::start(e);
  if (!recalc && !e.live_bridge) {
    // With the close-pass flag saved before and restored after. The outcome is looked at once the flag is
    // back: a pass that succeeded has nothing to release, and the check costs no call.
    const bool saved = trading.close_pass_active;
    Status applied = strategy.apply_pending_orders(e, candle, true, std::nullopt);
    trading.close_pass_active = saved;
    if (!applied) [[unlikely]]
      return applied;
  }
  Profile::add_since(e, &EngineProfile::apply_pending, pending_start);

  update_max_contracts_held(trading);
  // The trades stay as they are from here to the main run (outside intrabar recalculation).
  const double netprofit = net_profit(trading);
  const double equity = mark_equity(e, recalc ? candle.open : candle.close, netprofit);
  if (trading.equity_day == utc_day) {
    if (equity > trading.day_peak_equity) trading.day_peak_equity = equity;
  } else {
    trading.equity_day = utc_day;
    trading.day_peak_equity = equity;
    if (trading.loss_halt_day != utc_day) trading.loss_halt_day.reset();
  }
  // The clock holds the chart timeframe read above: every reader of the clock reads the chart's.
  DURU_TRY_ASSIGN(std::int64_t time_close, e.bar_clock.bar_close(candle.time));

  start_bar_series(e, candle, time_close);
  // The driver's built-in values are one block of the built-in constants table, written in place before the
  // steps below, which may grow the table.
  OptValue* builtins = e.store.builtin_values.fill_block();
  if (builtins[kNameIsconfirmed].has_value()) [[likely]]
    set_builtin_block<true>(e, builtins, candle, bar_index, last_bar_index, equity, netprofit);
  else
    set_builtin_block<false>(e, builtins, candle, bar_index, last_bar_index, equity, netprofit);
  // Before the kept cells are counted: an object only the list still holds would count as a holder. Most
  // bars of most scripts list no object, and then neither step has anything to look at.
  if (!e.exposed_objects.empty()) e.exposed_objects.drop_unheld();
  recell_kept_containers(e);
  if (!e.exposed_objects.empty()) {
    if (e.snapshot_object_arrays)
      e.snapshot_object_arrays(e);
    else
      e.exposed_objects.clear();
  }

  set_bar_variables(e, bar_index, last_bar_index, last_bar_time, e.bar_clock.utc_field_numbers());
  strategy.strategy_trade_statistics(e);

  if (recalc) DURU_TRY(run_intrabar_recalculation(e, candle, statements));

  auto script_start = Profile::start(e);
  DURU_TRY(run_script_statements(e, statements));
  Profile::add_since(e, &EngineProfile::script, script_start);

  if (e.bar_traces) write_bar_traces(e, bar_index, candle);

  if (!e.live_bridge && (strategy.has_on_close_orders(e) || e.strategy.process_orders_on_close)) {
    if (const Value* v = find_variable_in_store(e.store, kNamePositionSize)) {
      DURU_TRY_ASSIGN(double carried, to_number(*v));
      trading.carried_position_size = carried;
    } else {
      trading.carried_position_size = trading.position_at_bar_start;
    }
    auto close_start = Profile::start(e);
    DURU_TRY(post_script_orders(e, candle, e.strategy.process_orders_on_close));
    Profile::add_since(e, &EngineProfile::close_orders, close_start);
  }

  auto commit_start = Profile::start(e);
  commit_histories(e.store, e.names);
  e.builtin_states.commit_bar();
  Profile::add_since(e, &EngineProfile::commit, commit_start);

  // The equity sample's time is the bar's close time, the one worked out above for the bar's series.
  return strategy.commit_bar_equity_stats(e, time_close, candle.close);
}

}  // namespace

Status run_bar(Engine& e, std::uint64_t bar_index, const Candle& candle, const std::vector<Statement>& statements,
               double last_bar_index, double last_bar_time, bool recalc) {
  if (e.profile) [[unlikely]]
    return run_bar_with<true>(e, bar_index, candle, statements, last_bar_index, last_bar_time, recalc);
  return run_bar_with<false>(e, bar_index, candle, statements, last_bar_index, last_bar_time, recalc);
}

}  // namespace duru

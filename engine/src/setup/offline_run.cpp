// One offline backtest over all candles, and the figures collected after it.
#include "setup/offline_run.hpp"

#include <cmath>
#include <cstdio>
#include <memory>

#include "interpreter/bar_driver.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "interpreter/engine_profile.hpp"
#include "setup/builtin_library.hpp"
#include "setup/chart_binding_hooks.hpp"
#include "setup/compile_entry.hpp"
#include "setup/request_planning.hpp"
#include "setup/strategy_declaration_reader.hpp"
#include "strategy/equity_terms.hpp"
#include "strategy/strategy_emulator.hpp"
#include "support/env_switch.hpp"

namespace duru {

namespace {

// Compiles a script, builds an engine with the strategy emulator installed, runs every candle and
// turns the final strategy state into the result's figures. run_offline does the setup in a fixed
// order, run_offline_bars drives the bars and counts the trades, and run_offline then sums
// commissions and values the trades still open. The emulator's state links these steps. Trades,
// equity samples and candles are moved out near the end, so a figure that reads them must be taken
// before that.
constexpr std::uint64_t kVisibleWindow = 9000;

// No trades gives 0 instead of the NaN of 0/0; 3 of 8 gives 37.5.
double percent_of(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole) * 100.0;
}

// The larger of two values; a NaN operand is passed over (a NaN `candidate` leaves `current`).
void raise_to(double& current, double candidate) {
  // A comparison with NaN is false, so a NaN `current` needs its own test or no number could ever
  // replace it.
  if (std::isnan(current) || candidate > current) {
    if (!std::isnan(candidate)) current = candidate;
  }
}

void log_open_positions(const StrategyState& state) {
  std::string out;
  char price[64];
  for (const OpenTrade& t : state.open_trades) {
    std::snprintf(price, sizeof price, "%.2f", t.entry_price);
    out += "OPEN id=" + t.entry_id + " dir=" + (t.direction == TradeDirection::Long ? "Long" : "Short") +
           " entry_bar=" + std::to_string(t.entry_bar_index) + " entry_px=" + price + "\n";
  }
  for (const StrategyOrder& o : state.pending_orders)
    out += "PENDING id=" + (o.id ? "\"" + *o.id + "\"" : std::string("none")) +
           " action=" + std::to_string(static_cast<unsigned>(o.kind())) + "\n";
  std::fputs(out.c_str(), stderr);
}

// Runs every candle held by the engine, then fills in the run's counts.
Result<OfflineRunStats> run_offline_bars(Engine& engine, const StrategyState& state) {
  DURU_TRY(init_chart_constants(engine));
  // A copy, so the list being run is separate from the engine, which run_bar receives as mutable.
  const std::vector<Statement> statements = engine.program.statements;
  const bool recalc = state.settings.calc_on_order_fills && !env_switch_set("DISABLE_RECALC");
  const BarWindow<Candle>& candles = engine.candles;
  // Each bar is told the index and time of the final bar: with 500 candles last_index is 499. With
  // no candles both are 0 and the loop does not run.
  const double last_index = candles.empty() ? 0.0 : static_cast<double>(candles.size() - 1);
  const double last_time = candles.empty() ? 0.0 : static_cast<double>(candles.back().time);
  // Nothing appends to or forgets from the window during an offline run, so its bars are walked in place.
  std::uint64_t index = candles.first_index();
  for (const Candle& candle : candles) {
    // The first failing bar ends the run here, so the log and the counts below are reached only
    // when every bar succeeded.
    DURU_TRY(run_bar(engine, index, candle, statements, last_index, last_time, recalc));
    ++index;
  }
  if (env_switch_set("DURU_LOG_OPEN")) log_open_positions(state);

  OfflineRunStats stats;
  stats.title = state.settings.title;
  stats.closed_trades = state.closed_trades.size();
  // A profit of exactly 0 is not a win, though the trade still counts in the total the rate is
  // divided by.
  for (double p : state.closed_profits)
    if (p > 0) ++stats.winning_trades;
  stats.win_rate = percent_of(stats.winning_trades, stats.closed_trades);
  // The comparison keeps the unsigned subtraction from wrapping. After 9500 fills the floor is 500
  // and fills 501 to 9500 are visible; after 4000 fills the floor is 0.
  const std::uint64_t floor = state.fill_counter < kVisibleWindow ? 0 : state.fill_counter - kVisibleWindow;
  for (const ClosedTrade& t : state.closed_trades) {
    // Both ends must lie above the floor: with a floor of 500, a trade entered at fill 480 and
    // closed at 520 is left out.
    if (t.entry_fill_seq <= floor || t.exit_fill_seq <= floor) continue;
    ++stats.visible_trades;
    if (t.profit > 0) ++stats.visible_wins;
  }
  stats.visible_win_rate = percent_of(stats.visible_wins, stats.visible_trades);
  stats.entry_orders = state.queued_entries;
  stats.version = engine.program.version;

  if (engine.profile)
    for (const std::string& line : profile_report_lines(*engine.profile, engine.loop_cache_counters))
      std::fputs(line.c_str(), stderr);
  return stats;
}

}  // namespace

double unclosed_entry_commission(const std::vector<OpenTrade>& open_trades) {
  // Adding to -0.0 leaves every value unchanged, including -0.0 itself; a start of 0.0 would turn
  // a sum of negative zeros into 0.0.
  double sum = -0.0;
  for (const OpenTrade& t : open_trades) sum += remaining_entry_commission(t);
  return sum;
}

// For cumulative profits 100, 250, 180, 300, 240 the peak goes 100, 250, 250, 300, 300 and the
// falls are 0, 70, 0, 60, so the result is 70.
double trade_cumulative_drawdown(const std::vector<ClosedTrade>& closed_trades) {
  if (closed_trades.size() < 2) return 0.0;
  double peak = closed_trades.front().cumulative_profit;
  double result = 0.0;
  for (std::size_t i = 1; i < closed_trades.size(); ++i) {
    const double value = closed_trades[i].cumulative_profit;
    // If the first value is NaN, the peak stays NaN until a number arrives, and the NaN
    // differences until then are passed over by the next call.
    raise_to(peak, value);
    raise_to(result, peak - value);
  }
  return result;
}

std::vector<OpenTradeSnapshot> snapshot_open_trades(const std::vector<OpenTrade>& open_trades, const Candle& last,
                                                    double fx_rate) {
  std::vector<OpenTradeSnapshot> out;
  out.reserve(open_trades.size());
  for (const OpenTrade& t : open_trades) {
    OpenTradeSnapshot s;
    const bool is_long = t.direction == TradeDirection::Long;
    // Size is the magnitude and the sign comes from the direction alone, so a short of 3 is
    // reported as -3 whichever sign qty carries.
    const double size = std::fabs(t.qty);
    s.entry_id = t.entry_id;
    s.entry_comment = t.entry_comment;
    s.entry_order = t.fill_seq;
    s.entry_time = t.entry_time;
    s.entry_bar_index = static_cast<std::uint64_t>(t.entry_bar_index);
    s.entry_price = t.entry_price;
    s.entry_fx_rate = t.entry_fx_rate;
    s.quantity = is_long ? size : -size;
    s.entry_commission = remaining_entry_commission(t);
    s.profit_adjustment = t.realized_adjustment;
    s.commission_adjustment = t.extra_commission;
    s.mark_time = last.time;
    s.mark_price = last.close;
    s.fx_rate = fx_rate;
    // A short of 3 entered at 50 with a last close of 46 and a rate of 2 gives 3 * 4 * 2 = 24.
    // Commission is not deducted here.
    s.open_profit = size * (is_long ? last.close - t.entry_price : t.entry_price - last.close) * fx_rate;
    // Without a recorded excursion both figures stay 0. With size 3, commission 2, best unit
    // profit 5 and worst -4, the run-up is 15 - 2 = 13 and the drawdown 2 + 12 = 14; fmax holds
    // both at 0 or above.
    if (t.excursion) {
      s.max_runup = std::fmax(0.0, t.excursion->best_unit_profit * size - s.entry_commission);
      s.max_drawdown = std::fmax(0.0, s.entry_commission - t.excursion->worst_unit_profit * size);
    }
    s.direction = t.direction;
    out.push_back(std::move(s));
  }
  return out;
}

Result<OfflineRunResult> run_offline(std::string_view source, std::vector<Candle> candles,
                                     const ChartBinding& binding, std::optional<StrategyDeclaration> declaration,
                                     const CompileOptions& options) {
  RequestCaptureTable captures;
  DURU_TRY_ASSIGN(Program program, compile_offline_program(source, options, &captures));
  // Read even when settings were given, so that a declaration the reader refuses fails every run alike.
  DURU_TRY_ASSIGN(StrategyDeclaration declared, read_strategy_declaration(program));
  // A given declaration replaces the script's as a whole; the two are not merged field by field.
  StrategyDeclaration settings = declaration ? std::move(*declaration) : std::move(declared);

  EvaluationServices services;
  RunStrategySettings run_settings;
  // Copied now because `settings` itself is moved into the emulator below.
  run_settings.initial_capital = settings.initial_capital;
  std::unique_ptr<Engine> engine =
      create_engine(std::move(program), run_settings, std::move(candles), binding, std::nullopt, services);
  attach_builtin_library(*engine);
  // The plan reads the program and candles from the engine, which took them over in create_engine.
  plan_engine_requests(*engine);
  engine->request_captures = std::move(captures);
  engine->chart_hooks = &chart_binding_hooks();
  std::unique_ptr<StrategyEmulator> emulator = install_strategy_emulator(*engine, std::move(settings));
  // A reference into the emulator, which must therefore outlive the collecting of the result.
  StrategyState& state = emulator->state;
  // The curve is optional and has to exist before the first bar; it is dereferenced without a test
  // when the result is filled.
  state.equity_curve.emplace();
  state.equity_curve->reserve(engine->candles.size());

  DURU_TRY_ASSIGN(OfflineRunStats stats, run_offline_bars(*engine, state));

  OfflineRunResult result;
  result.unclosed_entry_commission = unclosed_entry_commission(state.open_trades);
  double closed_commission = -0.0;
  for (const ClosedTrade& t : state.closed_trades) closed_commission += t.commission;
  double open_commission = -0.0;
  for (const OpenTrade& t : state.open_trades) open_commission += t.extra_commission;
  // Closed trades' commission of 12, extra commission of 1 on open trades and 2 of unclosed entry
  // commission give 15.
  result.commission_including_open_fees = closed_commission + open_commission + result.unclosed_entry_commission;
  result.trade_cumulative_drawdown = trade_cumulative_drawdown(state.closed_trades);
  // back() needs at least one candle; with none, the list of open trades stays empty.
  if (!engine->candles.empty())
    result.open_trades = snapshot_open_trades(state.open_trades, engine->candles.back(), state.bar_fx_rate);
  // Taken while the state is still whole, since the next lines move its parts away.
  result.net_profit_including_open_fees = closed_profit_sum(state);
  result.closed_trades = std::move(state.closed_trades);
  result.equity_samples = std::move(*state.equity_curve);
  result.candles = engine->candles.take();
  result.max_drawdown = state.max_drawdown;
  result.max_runup = state.max_runup;
  result.stats = std::move(stats);
  return result;
}

}  // namespace duru

// The live session's operations.
#include "live/live_session.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analysis/qualifiers/qualifier_pass.hpp"
#include "builtins/log/log_builtins.hpp"
#include "interpreter/bar_driver.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "live/live_fill_matching.hpp"
#include "live/live_intents.hpp"
#include "live/mark_to_market.hpp"
#include "requests/history_capacity.hpp"
#include "setup/builtin_library.hpp"
#include "setup/chart_binders.hpp"
#include "setup/chart_binding_hooks.hpp"
#include "setup/request_planning.hpp"
#include "strategy/equity_terms.hpp"

namespace duru {

namespace {

// Warm-ups longer than this reserve history for the whole warm-up, up to the most any script may reserve.
constexpr std::uint64_t kReservedWarmupFloor = 500;
constexpr std::uint64_t kReservedWarmupCeiling = 5000;
// The least any history of an engine keeps.
constexpr std::uint64_t kLeastKeptHistory = 500;

const char* const kFailedMessage = "live session failed; create a new reconciled session";
const char* const kCandleMessage = "live candle must contain finite, positive, consistent OHLC and nonnegative volume";

bool same_candle(const Candle& a, const Candle& b) {
  return a.open == b.open && a.high == b.high && a.low == b.low && a.close == b.close && a.volume == b.volume;
}

// Drops every named max_bars_back argument of the declaration.
void remove_max_bars_back_args(Program& program) {
  std::erase_if(program.declaration_args, [](const CallArg& a) { return a.name && *a.name == "max_bars_back"; });
}

// Plans the history capacity of the program with max_bars_back set to the warm-up length (capped) and puts the
// plan in place of the one the chart constants made.
Status reserve_warmup_history(Engine& engine, std::uint64_t warmup_bars) {
  Program copy = engine.program;
  remove_max_bars_back_args(copy);
  Expression literal{NumberLiteral{static_cast<double>(std::min(warmup_bars, kReservedWarmupCeiling))},
                     copy.next_expr_id++};
  copy.declaration_args.push_back(CallArg{std::string("max_bars_back"), std::move(literal)});
  DURU_TRY_ASSIGN(HistoryCapacityPlan plan, plan_history_capacity(copy, engine.names));
  for (const auto& [name, capacity] : plan.history_capacity_by_name) engine.store.add_history_name(name);
  engine.store.capacity_plan = std::move(plan);
  return {};
}

// The bar's evaluation ends with the position the bar was evaluated with recorded as this bar's: fills that
// arrive before the next bar count as a change at that bar.
void carry_position(Engine& engine) { engine.trading.carried_position_size = engine.trading.position_at_bar_start; }

// The repeat rule shared by live and inactive bars: true when the candle repeats the last one exactly.
Result<bool> is_repeat(const BarWindow<Candle>& candles, const Candle& candle) {
  if (candles.empty() || candles.back().time != candle.time) return false;
  if (!same_candle(candles.back(), candle)) return EngineError("live duplicate timestamp has different OHLCV");
  return true;
}

// How many of the newest chart bars a session keeps: as many as the deepest history of the plan reaches
// (never fewer than every history keeps), and the bar being evaluated. Reads of the candle list itself look
// back two bars at most; the rest of a script's past lives in its histories.
std::uint64_t kept_chart_bars(const HistoryCapacityPlan& plan) {
  std::uint64_t reach = std::max(kLeastKeptHistory, plan.default_history_capacity);
  for (const auto& [name, capacity] : plan.history_capacity_by_name) reach = std::max(reach, capacity);
  return reach == UINT64_MAX ? reach : reach + 1;
}

// A fill stamped before the newest chart bar is refused as predating it, repeat or not, so the session no
// longer needs to recognise it: only the fills of the newest bar on are kept.
void forget_predating_fills(LiveSession& session) {
  const std::int64_t newest = session.engine->candles.back().time;
  std::erase_if(session.fills, [newest](const auto& known) { return known.second.timestamp < newest; });
}

// Appends the candle, forgets the bars beyond the session's reach and the fills before it, revalues the
// position at the candle's close and runs it as the newest bar.
Status run_new_bar(LiveSession& session, const Candle& candle) {
  Engine& engine = *session.engine;
  engine.candles.push_back(candle);
  const std::uint64_t index = engine.candles.size() - 1;
  if (index >= session.kept_bars) engine.candles.forget_before(index + 1 - session.kept_bars);
  forget_predating_fills(session);
  mark_to_market(engine, candle.close);
  return run_bar(engine, index, engine.candles.back(), session.statements, static_cast<double>(index),
                 static_cast<double>(candle.time), false);
}

}  // namespace

bool validate_live_candle(const Candle& c) {
  const bool finite = std::isfinite(c.open) && std::isfinite(c.high) && std::isfinite(c.low) &&
                      std::isfinite(c.close) && std::isfinite(c.volume);
  return finite && c.low > 0 && c.high >= std::max(c.open, c.close) && c.volume >= 0 && c.high >= c.low &&
         c.low <= std::min(c.open, c.close);
}

Status check_live_session_inputs(const StrategyDeclaration& settings, const ChartBinding& binding,
                                 const std::vector<Candle>& warmup) {
  if (settings.pyramiding != 0) return EngineError("live unsupported pyramiding > 0; specify pyramiding=0");
  if (settings.calc_on_order_fills) return EngineError("live unsupported calc_on_order_fills");
  if (!std::isfinite(settings.initial_capital) || !(settings.initial_capital > 0))
    return EngineError("live initial capital must be finite and positive");
  if (!std::isfinite(settings.default_qty_value) || !(settings.default_qty_value > 0))
    return EngineError("live default quantity must be finite and positive");
  // A binding that lets requests fall back to the chart's own bars would trade on data the script did not ask
  // for; nothing binds it, and a live session never accepts it.
  if (binding.chart_fallback_allowed) return EngineError("live chart fallback is forbidden");
  DURU_TRY(check_chart_binding(binding));
  if (binding.metadata && binding.metadata->pointvalue && *binding.metadata->pointvalue != 1.0)
    return EngineError("live unsupported pointvalue other than one");
  if (settings.currency && (!binding.currency || binding.currency->text != *settings.currency))
    return EngineError("live unsupported account currency conversion; bind matching chart currency");
  for (std::size_t k = 0; k < warmup.size(); ++k) {
    if (!validate_live_candle(warmup[k])) return EngineError(kCandleMessage);
    if (k > 0 && !(warmup[k - 1].time < warmup[k].time))
      return EngineError("live warmup timestamps must be strictly increasing");
  }
  return {};
}

Result<LiveSession> start_live_session(Program program, StrategyDeclaration settings, const std::string& timeframe,
                                       std::uint64_t warmup_bars, std::vector<Candle> warmup, ChartBinding binding) {
  DURU_TRY_ASSIGN(RequestCaptureTable captures, analyze_qualifiers(program));
  LiveSession session;
  session.statements = program.statements;
  session.services = std::make_unique<EvaluationServices>();
  RunStrategySettings run_settings;
  run_settings.initial_capital = settings.initial_capital;
  session.engine = create_engine(std::move(program), run_settings, std::move(warmup), std::move(binding), timeframe,
                                 *session.services);
  Engine& engine = *session.engine;
  attach_builtin_library(engine);
  plan_engine_requests(engine);
  engine.request_captures = std::move(captures);
  engine.chart_hooks = &chart_binding_hooks();
  session.emulator = install_strategy_emulator(engine, std::move(settings));
  install_live_bridge(engine, *session.emulator);
  engine.live_bridge->history = true;
  DURU_TRY(init_chart_constants(engine));
  if (warmup_bars > kReservedWarmupFloor) DURU_TRY(reserve_warmup_history(engine, warmup_bars));
  session.kept_bars = kept_chart_bars(engine.store.capacity_plan);
  engine.builtin_states.get<LogState>().kept_records = kLiveKeptLogRecords;

  StrategyState& state = session.emulator->state;
  const std::size_t count = engine.candles.size();
  const double last_index = count == 0 ? 0.0 : static_cast<double>(count - 1);
  const double last_time = count == 0 ? 0.0 : static_cast<double>(engine.candles.back().time);
  for (std::size_t i = 0; i < count; ++i) {
    DURU_TRY(run_bar(engine, i, engine.candles[i], session.statements, last_index, last_time, false));
    // No simulated order survives the warm-up: the session starts flat, with nothing pending and no intent.
    state.pending_orders.clear();
    state.emitted_orders.clear();
  }
  engine.live_bridge->history = false;
  return session;
}

Result<std::vector<LiveIntent>> live_push_bar(LiveSession& session, const Candle& candle) {
  if (session.failed) return EngineError(kFailedMessage);
  if (!validate_live_candle(candle)) return EngineError(kCandleMessage);
  Engine& engine = *session.engine;
  const BarWindow<Candle>& candles = engine.candles;
  if (!candles.empty()) {
    const Candle& last = candles.back();
    DURU_TRY_ASSIGN(bool repeat, is_repeat(candles, candle));
    if (repeat) return std::vector<LiveIntent>{};
    if (candle.time < last.time) return EngineError("live out-of-order/historical catchup bar rejected");
    DURU_TRY_ASSIGN(std::int64_t expected, engine.bar_clock.bar_close(engine.chart_timeframe, last.time));
    if (candle.time != expected) return EngineError("live missing chart bar: historical catchup is not supported");
  }
  Status ran = run_new_bar(session, candle);
  if (!ran) {
    carry_position(engine);
    session.failed = true;
    return std::move(ran).error();
  }
  Result<std::vector<LiveIntent>> intents = collect_live_intents(engine);
  carry_position(engine);
  if (!intents) session.failed = true;
  return intents;
}

Status live_push_inactive_bars(LiveSession& session, const Candle& candle) {
  if (session.failed) return EngineError(kFailedMessage);
  if (!validate_live_candle(candle)) return EngineError(kCandleMessage);
  Engine& engine = *session.engine;
  DURU_TRY_ASSIGN(bool repeat, is_repeat(engine.candles, candle));
  if (repeat) return {};
  if (!engine.candles.empty() && candle.time < engine.candles.back().time)
    return EngineError("live inactive bars must be strictly increasing");
  StrategyState& state = session.emulator->state;
  std::vector<StrategyOrder> pending = state.pending_orders;
  engine.live_bridge->history = true;
  Status ran = run_new_bar(session, candle);
  engine.live_bridge->history = false;
  // Orders queued or consumed during an inactive bar have no effect.
  state.emitted_orders.clear();
  state.pending_orders = std::move(pending);
  carry_position(engine);
  if (!ran) session.failed = true;
  return ran;
}

Status live_cancel_entry(LiveSession& session, const std::string& entry_id) {
  if (entry_id.empty()) return EngineError("live cancellation requires a Duru entry ID");
  Engine& engine = *session.engine;
  LiveBridge& bridge = *engine.live_bridge;
  if (bridge.admitted_entry && bridge.admitted_entry->entry_id == entry_id) bridge.admitted_entry.reset();
  if (session.emulator->state.open_trades.empty() && bridge.fixed_bracket && bridge.fixed_bracket->entry_id == entry_id)
    bridge.fixed_bracket.reset();
  remove_pending_entry_orders(engine, entry_id);
  return {};
}

Status live_cancel_close(LiveSession& session, const std::string& entry_id) {
  if (entry_id.empty()) return EngineError("live cancellation requires a Duru entry ID");
  const std::vector<OpenTrade>& open = session.emulator->state.open_trades;
  if (!open.empty() && open.front().entry_id == entry_id) session.engine->live_bridge->close_requested = false;
  return {};
}

Status live_apply_fills(LiveSession& session, LiveFill fill) {
  if (auto known = session.fills.find(fill.trade_id); known != session.fills.end()) {
    if (known->second == fill) return {};
    return EngineError("live conflicting duplicate trade_id " + fill.trade_id);
  }
  if (fill.trade_id.empty() || fill.order_id.empty() || fill.entry_id.empty())
    return EngineError("live fills require stable trade, exchange order and Duru entry IDs");
  if (!std::isfinite(fill.quantity) || !(fill.quantity > 0) || !std::isfinite(fill.price) || !(fill.price > 0) ||
      !std::isfinite(fill.fee))
    return EngineError("live fill quantity/price must be finite and positive; fee must be finite");
  Engine& engine = *session.engine;
  if (engine.candles.empty() || fill.timestamp < engine.candles.back().time)
    return EngineError("live fill predates the current evaluated chart bar");
  const LiveFillTerms terms{fill.entry_id, fill.order_id, fill.direction, fill.quantity,
                            fill.price,    fill.fee,      fill.timestamp};
  if (fill.action == LiveFillAction::Close)
    DURU_TRY(match_live_close_fill(engine, terms));
  else
    DURU_TRY(match_live_entry_fill(engine, terms));
  std::string key = fill.trade_id;
  session.fills.emplace(std::move(key), std::move(fill));
  mark_to_market(engine, engine.candles.back().close);
  return {};
}

double live_equity(const LiveSession& session) {
  const Engine& engine = *session.engine;
  const double close = engine.candles.empty() ? 0.0 : engine.candles.back().close;
  return equity_with_open_profit(session.emulator->state, close);
}

double live_position_quantity(const LiveSession& session) { return signed_position(session.emulator->state); }

std::vector<LiveOpenTrade> live_session_open_trades(const LiveSession& session) {
  return live_open_trades(session.emulator->state);
}

std::uint64_t live_closed_trade_count(const LiveSession& session) {
  return session.emulator->state.closed_trades.size();
}

}  // namespace duru

// One strategy instance running inside the engine on live data.
//
// The session never talks to an exchange. It is a deterministic state machine over its inputs: the same calls
// in the same order give the same state, the same intents and the same intent identifiers, which is how a
// trader rebuilds a session after a restart: it creates a new one from fresh warm-up candles and replays its
// journal of bars, inactive bars, fills and cancellations through the same calls.
//
// A session is created once, warmed up over its candles with every simulated order dropped, and then fed one
// confirmed chart bar at a time. Only the exact next bar is accepted (there is no catch-up of missed bars),
// and an exact repeat of the last bar is a no-op, so a replayed journal meets no surprise. When a bar's script
// fails or its orders cannot be turned into intents, the session fails: it refuses further bars and feeds
// but still takes fills and cancellations, so that its owner can finish reconciling before it builds a new
// one. Refusals of bad input leave the session ready and unchanged.
//
// The session owns its engine, which owns the candle history, the chart binding, the compiled program, the
// strategy settings and the live bridge; one thread creates, uses and drops it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "interpreter/call_dispatcher.hpp"
#include "interpreter/candle.hpp"
#include "interpreter/chart_binding.hpp"
#include "interpreter/engine_state.hpp"
#include "live/live_bridge_access.hpp"
#include "live/live_intent.hpp"
#include "strategy/strategy_emulator.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

enum class LiveFillAction : std::uint8_t { Entry = 0, Close = 1 };

// One exchange fill given back to the session.
struct LiveFill {
  LiveFillAction action = LiveFillAction::Entry;
  TradeDirection direction = TradeDirection::Long;  // of the Duru position (for a close, the position closed)
  double quantity = 0;
  double price = 0;
  double fee = 0;  // account currency, any sign
  std::int64_t timestamp = 0;
  std::string trade_id;  // the exchange's, key of the session's fill map
  std::string order_id;  // the exchange order
  std::string entry_id;  // the Duru entry

  friend bool operator==(const LiveFill&, const LiveFill&) = default;
};

// How many of the newest log records a session's engine keeps at least (it keeps fewer than twice as many).
inline constexpr std::size_t kLiveKeptLogRecords = 500;

struct LiveSession {
  // The services the engine evaluates with; kept at a fixed address for the engine's lifetime.
  std::unique_ptr<EvaluationServices> services;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<StrategyEmulator> emulator;
  std::vector<Statement> statements;  // handed to every bar
  std::unordered_map<std::string, LiveFill> fills;  // by trade_id
  // The newest chart bars the engine keeps: a session runs for months, and older bars are read by nothing.
  std::uint64_t kept_bars = UINT64_MAX;
  bool failed = false;
};

// Finite prices and volume, low above 0, high at least open, close and low, volume not negative.
bool validate_live_candle(const Candle& candle);

// The program's settings checks, the chart binding checks and the warm-up candle checks of session creation,
// in that order; `settings` are the effective strategy settings.
Status check_live_session_inputs(const StrategyDeclaration& settings, const ChartBinding& binding,
                                 const std::vector<Candle>& warmup);

// The second half of session creation, for a program compiled and admitted for live and inputs checked by
// check_live_session_inputs: the qualifier analysis, the engine with its live bridge and emulator, the history
// reserved for a warm-up of `warmup_bars` when it is long, and the warm-up run. `timeframe` is normalised.
Result<LiveSession> start_live_session(Program program, StrategyDeclaration settings, const std::string& timeframe,
                                       std::uint64_t warmup_bars, std::vector<Candle> warmup, ChartBinding binding);

// The intents of one confirmed chart bar.
Result<std::vector<LiveIntent>> live_push_bar(LiveSession& session, const Candle& candle);

// Evaluates one chart bar while the instance is not trading: no intents, and the bar's orders have no effect.
Status live_push_inactive_bars(LiveSession& session, const Candle& candle);

// Forgets a Duru entry whose exchange order was cancelled.
Status live_cancel_entry(LiveSession& session, const std::string& entry_id);

// Withdraws the outstanding close of the position entered under `entry_id`, whose exchange order ended without
// closing it (refused, cancelled or never sent), so that the strategy's next close is handed out again. A close
// of a position the session no longer holds changes nothing.
Status live_cancel_close(LiveSession& session, const std::string& entry_id);

// Applies one exchange fill; the same fill again is a no-op.
Status live_apply_fills(LiveSession& session, LiveFill fill);

// Initial capital, closed profits, the open trades' adjustments and their open profit at the last close.
double live_equity(const LiveSession& session);

// The signed open quantity, -0.0 when flat.
double live_position_quantity(const LiveSession& session);

std::vector<LiveOpenTrade> live_session_open_trades(const LiveSession& session);
std::uint64_t live_closed_trade_count(const LiveSession& session);

}  // namespace duru

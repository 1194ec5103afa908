// Activation: bringing one strategy instance into "running".
//
// An instance may only trade once the system knows everything that happened on its symbol and the strategy in
// its session believes exactly what happened. So activation first settles the exchange side (fills and dead
// entries reconciled), insists that every order of the instance has a known outcome, prices the market, notes
// the external spot inventory at a spot instance's first activation, and proves that the account shows nothing
// the instance does not own. Then it gives the session its history: a fresh, verified closed-bar warm-up at a new
// start, or at a resume the warm-up and runtime journal stored before, so that the rebuilt strategy reaches the
// state the old one had. The session runs on its own thread; activation waits for it to compile and replay
// (bounded), registers it, hands it the fills it has not seen and, at a resume, walks it over the bars that
// closed meanwhile as inactive bars, whose orders are discarded: a bar gone by is never traded.
//
// Activation writes no intermediate status. Its caller has stored "starting" and decides what a failure leaves;
// activation sets "running" only in its last step. Every wait has its own bound and no failure is retried.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "interpreter/candle.hpp"
#include "scheduler/scheduler_context.hpp"
#include "scheduler/session_threads.hpp"
#include "support/error.hpp"

namespace duru::trader {

// What the caller has already proved about the instance: its id, its loaded enabled account, its symbol, its
// chart timeframe's length and whether it ran before.
struct ActivationTarget {
  std::string instance_id;
  std::string account_id;
  std::string exchange;
  std::string environment;
  std::string symbol;
  bool resume = false;
  std::uint64_t timeframe_ms = 0;  // never 0
};

// The most bars a resume replays; a longer gap must be stopped and reconciled, never loaded.
inline constexpr std::int64_t kMaxRecoveryBars = 100'000;

// Brings `instance` (changed in place and saved as it goes) into "running": fill feedback; every order of the
// instance resolved ("unresolved order requires reconciliation"); the market's price; at the first activation
// of a spot instance on a venue account its external spot inventory ("initial spot balance cannot be
// verified", "base_currency is required", "spot balance unavailable"); the take-over check; the warm-up (at a
// resume the stored one, "warmup ledger missing" when it is no array; otherwise a new one for a flat instance,
// "cannot restart a non-flat instance as new", "insufficient verified warmup history", "warmup has missing or
// irregular candles", "empty warmup", with a new "activation_id" and "last_bar_time" at its last candle); the
// chart binding with the requested datasets; the session thread, waited for ("Duru warmup timed out", "channel
// closed", the session's own error); its registration (an earlier session of the instance is sent Stop); fill
// feedback again; at a resume the missed bars ("missing recovery cursor", "recovery history exceeds verified
// limit; stop/reconcile before a new instance", the requested feeds refreshed, each missed bar journaled and
// given as an inactive bar, the cursor stored after each); then "running", "error" null, "next_poll_ms" 0,
// "last_reconcile_time" now. The errors of the operations called are returned unchanged. Once registered, the
// session stays registered whatever fails later.
Status activate_instance(const SchedulerContext& context, SessionThreads& threads, nlohmann::json& instance,
                         const ActivationTarget& target);

// Every order's "status" is "cancelled", "rejected", "filled", "accepted" or "partially_filled".
bool orders_resolved(const std::vector<nlohmann::json>& orders);
// Every entry order ("action" "open") has a final text "status"; other orders are not looked at.
bool entry_orders_final(const std::vector<nlohmann::json>& orders);
// Some closing order ("action" "close") has a "status" that is not final, or no text one.
bool close_order_pending(const std::vector<nlohmann::json>& orders);
// The first row whose "currency" is text equal to `currency`; null when `rows` is no array or has none.
const nlohmann::json* find_balance_row(const nlohmann::json& rows, std::string_view currency);
// Every two consecutive candles lie exactly `timeframe_ms` apart.
bool candles_regular(const std::vector<Candle>& candles, std::uint64_t timeframe_ms);

}  // namespace duru::trader

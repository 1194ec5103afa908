// What the scheduler pass and the instance step work with: the ledger, the broker, the registry of engine
// sessions, the account locks that order them against the API, the wall clock, the waits for a session's
// answers, and the operations of the other parts of the trader that they orchestrate.
//
// The pass and the step decide what happens to an instance and in which order; what each action does is
// another part's: reconciliation and fills, prices and candles, entries, closes, brackets and protections,
// intent dispatch, the simulated account, and the frozen-deployment check, which lives above the scheduler.
// They reach those through SchedulerOperations, so that the program wires in the real ones and a test a
// scripted set whose calls it can see and whose answers it chooses.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"
#include "broker/request_fields.hpp"
#include "common/decimal.hpp"
#include "common/account_locks.hpp"
#include "interpreter/candle.hpp"
#include "live/live_intent.hpp"
#include "scheduler/runtime_registry.hpp"
#include "support/error.hpp"

namespace duru::trader {

class Ledger;

class SchedulerOperations {
 public:
  virtual ~SchedulerOperations() = default;

  // A deployment instance still runs its frozen configuration, engine build and account; others pass.
  virtual Status verify_frozen_deployment(const nlohmann::json& instance) = 0;
  // Reconciles the instance's orders and protections and hands its session the unseen fills and
  // cancellations (the record changed and stored as delivery goes).
  virtual Status deliver_fill_feedback(nlohmann::json& instance) = 0;
  // The market's current price for the account.
  virtual Result<Decimal> fetch_ticker_price(const std::string& account_id, const std::string& symbol,
                                             Market market) = 0;
  // Nothing on the instance's symbol that its own records and fill summary do not explain.
  virtual Status check_account_takeover(const nlohmann::json& instance, const nlohmann::json& summary) = 0;
  // Cancels the instance's open entry orders.
  virtual Status cancel_instance_entry(nlohmann::json& instance) = 0;
  // One durable market order closing the summary's whole inventory under `operation_id`.
  virtual Status close_instance_position(const std::string& operation_id, nlohmann::json& instance,
                                         const nlohmann::json& summary) = 0;
  // Cancels a protection's remaining legs durably; the record is changed in place and stored.
  virtual Status cancel_protection(nlohmann::json& protection) = 0;
  // Keeps the instance's take-profit/stop-loss protection around the summary's position.
  virtual Status maintain_bracket(nlohmann::json& instance, const nlohmann::json& summary) = 0;
  // Submits the parked entry `intent` (an intent record) under the risk limits at `reference`.
  virtual Status enter_signal(nlohmann::json& instance, const Decimal& reference, const nlohmann::json& intent) = 0;
  // Exactly `count` closed candles of the market, oldest first, the newest the latest closed one.
  virtual Result<std::vector<Candle>> load_closed_candles(const std::string& exchange, const std::string& environment,
                                                          const std::string& symbol, const std::string& market,
                                                          const std::string& timeframe, std::uint64_t count) = 0;
  // Advances an offline account's simulated market by the bar.
  virtual Status step_offline_fixture(const std::string& account_id, const std::string& symbol,
                                      const std::string& market, const Candle& bar) = 0;
  // Records and acts on the intents the session gave for `bar`, in their order.
  virtual Status dispatch_intents(nlohmann::json& instance, const Candle& bar,
                                  const std::vector<LiveIntent>& intents) = 0;
  // Reconciles a stored order or protection of no instance with the exchange (changed in place and stored); a
  // protection of which a leg has fired has the rest of it cancelled.
  virtual Status reconcile_order(nlohmann::json& order) = 0;
  virtual Status reconcile_protection(nlohmann::json& protection) = 0;
  // Carries out what a settled close still owes its symbol's protections (changed in place; the caller stores
  // it); fails while a cancel is not yet confirmed.
  virtual Status settle_owed_protection_cancels(nlohmann::json& close) = 0;
};

// The longest the step and activation wait for each answer of an engine session; a later answer is never used.
struct SessionWaits {
  std::chrono::milliseconds warmup{60'000};
  std::chrono::milliseconds bar{30'000};
  std::chrono::milliseconds inactive_bar{30'000};
  std::chrono::milliseconds requested_feed{10'000};
  std::chrono::milliseconds snapshot{10'000};
};

struct SchedulerContext {
  Ledger& ledger;
  const BrokerContext& broker;  // over `ledger`
  RuntimeRegistry& registry;
  AccountLocks& account_locks;
  SchedulerOperations& operations;
  std::function<std::int64_t()> wall_clock_ms;  // Unix milliseconds, UTC
  SessionWaits waits{};
};

}  // namespace duru::trader

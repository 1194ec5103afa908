// The service's scheduler operations and its periodic pass.
#include "service/service_scheduler_operations.hpp"

#include <nlohmann/json.hpp>

#include "broker/flat_position_protections.hpp"
#include "broker/offline_bar_fixture.hpp"
#include "broker/order_reconciliation.hpp"
#include "broker/protection_settlement.hpp"
#include "common/exception_barrier.hpp"
#include "deployments/frozen_deployment_check.hpp"
#include "exchanges/market_data/closed_candles.hpp"
#include "exchanges/market_data/ticker_price.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "scheduler/account_takeover.hpp"
#include "scheduler/fill_feedback.hpp"
#include "scheduler/instance_bracket.hpp"
#include "scheduler/instance_close.hpp"
#include "scheduler/instance_entry.hpp"
#include "scheduler/intent_dispatch.hpp"
#include "scheduler/scheduler_pass.hpp"
#include "service/service_state.hpp"

namespace duru::trader {

using nlohmann::json;

// Forwards the scheduler's operations to free functions, adding the ledger, broker or runtime
// registry of the service state, and runs whole passes on a worker thread.
// ServiceSchedulerPass::run starts the worker, which calls run_service_scheduler_pass and hands
// the outcome to the callback. One mutex guards the worker handle and the finished flag, so run,
// finish and the destructor exclude one another.
Status ServiceSchedulerOperations::verify_frozen_deployment(const json& instance) {
  return trader::verify_frozen_deployment(*state_.ledger, instance);
}

Status ServiceSchedulerOperations::deliver_fill_feedback(json& instance) {
  // The record is passed by non-const reference, so the callee's changes show in the caller's
  // JSON.
  return trader::deliver_fill_feedback(state_.broker, state_.runtime_registry, instance);
}

Result<Decimal> ServiceSchedulerOperations::fetch_ticker_price(const std::string& account_id,
                                                               const std::string& symbol, Market market) {
  return trader::fetch_ticker_price(*state_.ledger, account_id, symbol, market_asset_type(market),
                                    state_.broker.market_data);
}

Status ServiceSchedulerOperations::check_account_takeover(const json& instance, const json& summary) {
  return trader::check_account_takeover(state_.broker, instance, summary);
}

Status ServiceSchedulerOperations::cancel_instance_entry(json& instance) {
  return trader::cancel_instance_entry(state_.broker, instance);
}

Status ServiceSchedulerOperations::close_instance_position(const std::string& operation_id, json& instance,
                                                           const json& summary) {
  // An error returns early from DURU_TRY; a success is reduced to the plain Status that the
  // interface asks for.
  DURU_TRY(trader::close_instance_position(state_.broker, operation_id, instance, summary));
  return {};
}

Status ServiceSchedulerOperations::cancel_protection(json& protection) {
  return trader::cancel_protection(state_.broker, protection);
}

Status ServiceSchedulerOperations::maintain_bracket(json& instance, const json& summary) {
  return trader::maintain_bracket(state_.broker, state_.runtime_registry, instance, summary);
}

Status ServiceSchedulerOperations::enter_signal(json& instance, const Decimal& reference, const json& intent) {
  return trader::enter_signal(state_.broker, instance, reference, intent);
}

Result<std::vector<Candle>> ServiceSchedulerOperations::load_closed_candles(
    const std::string& exchange, const std::string& environment, const std::string& symbol,
    const std::string& market, const std::string& timeframe, std::uint64_t count) {
  return trader::load_closed_candles(exchange, environment, symbol, market, timeframe, count,
                                     state_.broker.market_data);
}

Status ServiceSchedulerOperations::step_offline_fixture(const std::string& account_id, const std::string& symbol,
                                                        const std::string& market, const Candle& bar) {
  return trader::step_offline_fixture(*state_.ledger, account_id, symbol, market, bar);
}

Status ServiceSchedulerOperations::dispatch_intents(json& instance, const Candle& bar,
                                                    const std::vector<LiveIntent>& intents) {
  return trader::dispatch_intents(state_.broker, state_.runtime_registry, instance, bar, intents);
}

Status ServiceSchedulerOperations::reconcile_order(json& order) {
  DURU_TRY(trader::reconcile_order(state_.broker, order));
  return {};
}

Status ServiceSchedulerOperations::reconcile_protection(json& protection) {
  // This function's name differs from the member's, so it needs no qualifier; the neighbours' bare
  // names would find the member first.
  DURU_TRY(reconcile_standalone_protection(state_.broker, protection));
  return {};
}

Status ServiceSchedulerOperations::settle_owed_protection_cancels(json& close) {
  return trader::settle_owed_protection_cancels(state_.broker, close);
}

Status run_service_scheduler_pass(ServiceState& state) {
  // Lives on this stack frame, so nothing may keep a reference to it after the pass returns.
  ServiceSchedulerOperations own(state);
  // Looked up anew on each pass; operations set in the state take precedence over the local ones.
  SchedulerOperations& operations = state.scheduler_operations ? *state.scheduler_operations : own;
  const SchedulerContext context{*state.ledger,   state.broker, state.runtime_registry, state.account_locks,
                                 operations,      system_wall_clock_ms};
  return run_scheduler_pass(context);
}

ServiceSchedulerPass::~ServiceSchedulerPass() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Nothing is left to wait for when no pass ever ran or finish has already joined the worker.
  // Destroying a thread that is still joinable would end the program.
  if (!worker_.joinable()) return;
  // The pass's own completion may release the last owner of this object on its thread.
  if (worker_.get_id() == std::this_thread::get_id()) {
    // A thread cannot join itself. Detaching works because the worker's lambda captured only the
    // state and the callback, not this object.
    worker_.detach();
  } else {
    worker_.join();
  }
}

void ServiceSchedulerPass::run(ServiceState& state, std::function<void(Status)> done) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (finished_) {
    // Runs on the caller's thread with the mutex held, so the callback must not call back into
    // this object; the scheduler task's callback only posts to its executor.
    done(Status());
    return;
  }
  // Assigning to a joinable std::thread would end the program, so the previous worker is joined
  // first. For that reason run must not be called on the worker's own thread.
  if (worker_.joinable()) worker_.join();
  // The callback is moved into the thread, but the state is only borrowed: the caller must keep it
  // alive until the pass is over.
  worker_ = std::thread([&state, done = std::move(done)] {
    // An exception leaving a thread's function would end the program, hence the barrier around the
    // pass. The callback itself runs outside the barrier.
    done(run_behind_barrier("scheduler pass failed", [&state] { return run_service_scheduler_pass(state); }));
  });
}

void ServiceSchedulerPass::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Set under the lock that run takes: a run that came earlier has its worker joined below, and a
  // later one sees the flag and starts none. A second call finds nothing to join and returns.
  finished_ = true;
  if (worker_.joinable()) worker_.join();
}

}  // namespace duru::trader

// The scheduler as the running service drives it: the operations the pass and the step orchestrate, each
// forwarded to the part of the trader that owns it over the service state's ledger, broker and runtime
// registry, and the program's periodic pass.
//
// A pass waits: for each record's account lock, for an engine session's answers, for venues. So the
// program runs each pass on a thread of its own rather than on a thread of the asynchronous runtime, whose
// threads serve the HTTP requests that hold that same lock.
#pragma once

#include <functional>
#include <mutex>
#include <thread>

#include "scheduler/scheduler_context.hpp"
#include "service/scheduler_task.hpp"
#include "support/error.hpp"

namespace duru::trader {

struct ServiceState;

class ServiceSchedulerOperations final : public SchedulerOperations {
 public:
  explicit ServiceSchedulerOperations(ServiceState& state) : state_(state) {}

  Status verify_frozen_deployment(const nlohmann::json& instance) override;
  Status deliver_fill_feedback(nlohmann::json& instance) override;
  Result<Decimal> fetch_ticker_price(const std::string& account_id, const std::string& symbol,
                                     Market market) override;
  Status check_account_takeover(const nlohmann::json& instance, const nlohmann::json& summary) override;
  Status cancel_instance_entry(nlohmann::json& instance) override;
  Status close_instance_position(const std::string& operation_id, nlohmann::json& instance,
                                 const nlohmann::json& summary) override;
  Status cancel_protection(nlohmann::json& protection) override;
  Status maintain_bracket(nlohmann::json& instance, const nlohmann::json& summary) override;
  Status enter_signal(nlohmann::json& instance, const Decimal& reference, const nlohmann::json& intent) override;
  Result<std::vector<Candle>> load_closed_candles(const std::string& exchange, const std::string& environment,
                                                  const std::string& symbol, const std::string& market,
                                                  const std::string& timeframe, std::uint64_t count) override;
  Status step_offline_fixture(const std::string& account_id, const std::string& symbol, const std::string& market,
                              const Candle& bar) override;
  Status dispatch_intents(nlohmann::json& instance, const Candle& bar,
                          const std::vector<LiveIntent>& intents) override;
  Status reconcile_order(nlohmann::json& order) override;
  Status reconcile_protection(nlohmann::json& protection) override;
  Status settle_owed_protection_cancels(nlohmann::json& close) override;

 private:
  ServiceState& state_;
};

// One scheduler pass over the service state with its operations (those above when it has none), the system's
// clock and the standard waits for engine sessions.
Status run_service_scheduler_pass(ServiceState& state);

// The program's pass for its periodic task: each pass on a new thread, the previous one's joined first (passes
// never overlap, so it has finished or is about to). At shut-down `finish` waits for the pass under way, after
// which no pass starts (a later run reports success at once); the program calls it while its runtime still
// runs, so that the pass's report has somewhere to go.
class ServiceSchedulerPass final : public SchedulerPass {
 public:
  ServiceSchedulerPass() = default;
  ~ServiceSchedulerPass() override;
  ServiceSchedulerPass(const ServiceSchedulerPass&) = delete;
  ServiceSchedulerPass& operator=(const ServiceSchedulerPass&) = delete;

  void run(ServiceState& state, std::function<void(Status)> done) override;
  void finish();

 private:
  std::mutex mutex_;
  std::thread worker_;
  bool finished_ = false;
};

}  // namespace duru::trader

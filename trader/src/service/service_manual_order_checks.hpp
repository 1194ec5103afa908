// The service's manual-order checks, as the broker reaches them through its context.
#pragma once

#include "broker/manual_order_checks.hpp"

namespace duru::trader {

struct ServiceState;

// The guard and the owned-symbol check of manual trading over the state's ledger, the one-time confirmations
// of the state, and the scheduler's ownership check of an instance. The state owns the broker context that
// holds these checks, so it outlives them.
class ServiceManualOrderChecks final : public ManualOrderChecks {
 public:
  explicit ServiceManualOrderChecks(ServiceState& state) : state_(state) {}

  Status guard_manual_trading(const BrokerContext& broker, const nlohmann::json& request,
                              const std::optional<std::string>& protection_operation_id) override;
  Status consume_confirmation(std::string_view action, const nlohmann::json& request) override;
  Result<std::optional<std::string>> check_manual_trade_on_owned_symbol(const BrokerContext& broker,
                                                                         nlohmann::json& request) override;
  Status verify_instance_ownership(const BrokerContext& broker, std::string_view instance_id) override;

 private:
  ServiceState& state_;
};

}  // namespace duru::trader

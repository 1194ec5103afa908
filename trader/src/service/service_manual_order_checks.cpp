// The service's manual-order checks.
#include "service/service_manual_order_checks.hpp"

#include "scheduler/account_takeover.hpp"
#include "service/confirmations.hpp"
#include "service/manual_trading_guard.hpp"
#include "service/service_state.hpp"

namespace duru::trader {

// Connects the broker's manual-order interface to the service's free functions of the same names,
// giving each the service state, its confirmations or the caller's broker context. The object adds
// no state or locking of its own.
Status ServiceManualOrderChecks::guard_manual_trading(const BrokerContext&, const nlohmann::json& request,
                                                      const std::optional<std::string>& protection_operation_id) {
  return duru::trader::guard_manual_trading(state_, request, protection_operation_id);
}

Status ServiceManualOrderChecks::consume_confirmation(std::string_view action, const nlohmann::json& request) {
  return duru::trader::consume_confirmation(state_.confirmations, action, request);
}

Result<std::optional<std::string>> ServiceManualOrderChecks::check_manual_trade_on_owned_symbol(
    const BrokerContext&, nlohmann::json& request) {
  // The request goes on by non-const reference, so a change the check makes to it reaches the
  // caller.
  return duru::trader::check_manual_trade_on_owned_symbol(state_, request);
}

Status ServiceManualOrderChecks::verify_instance_ownership(const BrokerContext& broker, std::string_view instance_id) {
  // The qualifier is essential: the bare name would find this member, with matching parameters,
  // and recurse without end.
  return duru::trader::verify_instance_ownership(broker, instance_id);
}

}  // namespace duru::trader

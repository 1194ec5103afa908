// The checks that pass everything.
#include "broker/manual_order_checks.hpp"

namespace duru::trader {

// Answers every check with success without looking at its arguments, for a broker context that has
// no instance rules to apply.
Status PassAllManualOrderChecks::guard_manual_trading(const BrokerContext&, const nlohmann::json&,
                                                      const std::optional<std::string>&) {
  return {};
}

Status PassAllManualOrderChecks::consume_confirmation(std::string_view, const nlohmann::json&) { return {}; }

Result<std::optional<std::string>> PassAllManualOrderChecks::check_manual_trade_on_owned_symbol(const BrokerContext&,
                                                                                                nlohmann::json&) {
  // An empty optional in a successful result names no owner, and the request gains no entry ID.
  return std::optional<std::string>();
}

Status PassAllManualOrderChecks::verify_instance_ownership(const BrokerContext&, std::string_view) { return {}; }

}  // namespace duru::trader

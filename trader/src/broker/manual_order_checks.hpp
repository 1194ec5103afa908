// The checks a manual order passes before the broker records it, seen from the broker.
//
// A person may trade by hand through the API, also on a symbol that a strategy instance owns, but only in ways
// that cannot corrupt what the instance owns: the instance must be paused with its orders and protections
// settled, the order must carry a fresh confirmation, it may only reduce the instance's confirmed position, and
// the account must still show nothing the instance cannot explain. Those rules belong to the service, which
// knows instances and confirmations; the broker sits below it and reaches them through this interface, which
// the service puts into the broker context it owns. A broker context built without a service (tools, tests of
// the broker alone) carries PassAllManualOrderChecks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

struct BrokerContext;

struct ManualOrderChecks {
  virtual ~ManualOrderChecks() = default;

  // Refuses a manual order, protection or cancellation on an instance-owned symbol unless the owner is paused
  // with its orders and protections settled; `protection_operation_id` names the protection being cancelled.
  // Reads only; runs before the confirmation is consumed, so its refusal leaves the token usable.
  virtual Status guard_manual_trading(const BrokerContext& broker, const nlohmann::json& request,
                                      const std::optional<std::string>& protection_operation_id) = 0;
  // Consumes the request's one-time confirmation for `action` (bound to the request without its token).
  virtual Status consume_confirmation(std::string_view action, const nlohmann::json& request) = 0;
  // The instance that owns the request's symbol, or none. With an owner the request must be a close within the
  // owner's confirmed inventory and against it; it then gains the owner's "entry_id".
  virtual Result<std::optional<std::string>> check_manual_trade_on_owned_symbol(const BrokerContext& broker,
                                                                                 nlohmann::json& request) = 0;
  // The account shows nothing on the instance's symbol that its own records do not explain.
  virtual Status verify_instance_ownership(const BrokerContext& broker, std::string_view instance_id) = 0;
};

// Passes every check and names no owning instance.
struct PassAllManualOrderChecks final : ManualOrderChecks {
  Status guard_manual_trading(const BrokerContext& broker, const nlohmann::json& request,
                              const std::optional<std::string>& protection_operation_id) override;
  Status consume_confirmation(std::string_view action, const nlohmann::json& request) override;
  Result<std::optional<std::string>> check_manual_trade_on_owned_symbol(const BrokerContext& broker,
                                                                         nlohmann::json& request) override;
  Status verify_instance_ownership(const BrokerContext& broker, std::string_view instance_id) override;
};

}  // namespace duru::trader

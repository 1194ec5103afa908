// Building the service state.
#include "service/service_state.hpp"

#include "deployments/interrupted_starts.hpp"
#include "service/instance_recovery.hpp"
#include "service/service_manual_order_checks.hpp"

namespace duru::trader {

// Builds the service state, with the ledger's recovery run first by the create functions. The
// shorter overload only supplies a broker context and the steady clock, so both share one path and
// give no state unless both recoveries succeed. The constructor hands the broker checks that refer
// back to this very object, which therefore must stay at its address.
ServiceState::ServiceState(std::shared_ptr<Ledger> ledger, BrokerContext broker, ConfirmationStore::Clock clock)
    : ledger(std::move(ledger)), broker(std::move(broker)), confirmations(std::move(clock)) {
  // Plain `broker` would be the parameter, already moved from. Checks the caller had set are
  // replaced.
  this->broker.manual_checks = std::make_shared<ServiceManualOrderChecks>(*this);
}

Result<std::shared_ptr<ServiceState>> create_service_state(std::shared_ptr<Ledger> ledger, BrokerContext broker,
                                                           ConfirmationStore::Clock clock) {
  DURU_TRY(recover_interrupted_deployment_starts(*ledger));
  DURU_TRY(recover_instances_at_start(*ledger));
  return std::make_shared<ServiceState>(std::move(ledger), std::move(broker), std::move(clock));
}

Result<std::shared_ptr<ServiceState>> create_service_state(std::shared_ptr<Ledger> ledger) {
  // Must come before the move below, which leaves `ledger` null.
  BrokerContext broker = make_broker_context(*ledger);
  return create_service_state(std::move(ledger), std::move(broker), [] { return std::chrono::steady_clock::now(); });
}

}  // namespace duru::trader

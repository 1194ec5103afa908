// The service state the probe's instance operations run on: the ledger of a data directory with the program's
// broker over it, as the service builds it, but without the start-up recovery (the probe acts on records as they
// are stored), the HTTP front or the scheduler.
#include <chrono>

#include "ledger/ledger.hpp"
#include "probe_areas.hpp"
#include "service/service_state.hpp"

namespace duru::trader::probe {

Result<std::shared_ptr<ServiceState>> open_probe_service_state(const std::string& data_dir) {
  DURU_TRY_ASSIGN(std::shared_ptr<Ledger> ledger, open_ledger(data_dir));
  BrokerContext broker = make_broker_context(*ledger);
  return std::make_shared<ServiceState>(std::move(ledger), std::move(broker),
                                        [] { return std::chrono::steady_clock::now(); });
}

}  // namespace duru::trader::probe

// The probe's broker operations on protections and the offline bar fixture, each over the ledger of the
// data directory with the program's adapters and market data.
#include <nlohmann/json.hpp>

#include "broker/durable_protection.hpp"
#include "ledger/ledger.hpp"
#include "probe_broker_protections.hpp"

namespace duru::trader::probe {

Result<nlohmann::json> run_protect(Ledger& ledger, const nlohmann::json& input) {
  return place_protection(make_broker_context(ledger), input);
}

}  // namespace duru::trader::probe

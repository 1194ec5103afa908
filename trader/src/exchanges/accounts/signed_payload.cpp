// Signed account reads.
#include "exchanges/accounts/signed_payload.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/reconciliation/signed_read.hpp"
#include "exchanges/transport/response_outcome.hpp"

namespace duru::trader {

// The market only steers the sending; the envelope is opened by the exchange alone. A failed send
// returns its error before any payload is looked for.
Result<nlohmann::json> read_signed_payload(const HardenedAdapter& adapter, AssetType market, std::string path,
                                           QueryPairs query) {
  DURU_TRY_ASSIGN(const nlohmann::json body,
                  send_signed_read(adapter, market, std::move(path), std::move(query)));
  return extract_response_payload(adapter.exchange, body);
}

}  // namespace duru::trader

// The payload of one signed account read: what the venue's envelope holds the answer in.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "exchanges/transport/hardened_adapter.hpp"
#include "exchanges/transport/signed_request.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// A signed GET of `path` and `query` sent as a request of `market`, and its answer's "data" (OKX, Bitget:
// "missing response data"), "result" (Bybit: "missing response result") or whole body (Binance, Gate.io).
// The transport's errors unchanged.
Result<nlohmann::json> read_signed_payload(const HardenedAdapter& adapter, AssetType market, std::string path,
                                           QueryPairs query = {});

}  // namespace duru::trader

// The one road from an adapter operation to a venue: pace the host, build and sign the request, send it and
// classify the answer.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "exchanges/transport/hardened_adapter.hpp"
#include "exchanges/transport/signed_request.hpp"
#include "support/error.hpp"

namespace duru::trader {

// The parsed body of the venue's answer, or a plain error (nothing was sent: configuration, pacing, building,
// a write past the adapter's signing deadline),
// a refusal, or, for a write whose effect cannot be known, an unknown outcome carrying `client_order_id`.
// A 429 blocks the host for 60 s for every later request of the process. Blocks the calling thread while it
// paces (at most 250 ms) and while the request travels.
Result<nlohmann::json> send_exchange_request(const HardenedAdapter& adapter, const VenueCall& call,
                                             const std::optional<std::string>& client_order_id = std::nullopt);

}  // namespace duru::trader

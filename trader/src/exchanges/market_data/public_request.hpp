// Public (unsigned) market-data requests: where they go, what they ask, and the one GET that sends them.
//
// Public requests share the adapters' host table, connection cache and per-host pacing, so a venue sees one
// client: requests to a host start 250 ms apart whether signed or public, and a rate-limit answer to either
// blocks the host for both. They take shorter time-outs than signed requests (15 s, 5 s to connect), since a
// market read that stalls is better retried by its caller than waited for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "exchanges/market_data/market_ref.hpp"
#include "exchanges/transport/exchange_http_client.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "exchanges/transport/host_pacing.hpp"
#include "exchanges/transport/signed_request.hpp"
#include "exchanges/venues/venue_hosts.hpp"
#include "support/error.hpp"

namespace duru::trader {

struct PublicRequest {
  std::string base_address;
  std::string path;
  QueryPairs query;     // in wire order
  HttpHeaders headers;  // the environment's fixed headers
};

// The client, the venue addresses and the pacing table public requests go through.
struct PublicMarketTransport {
  std::shared_ptr<ExchangeHttpClient> client;
  std::shared_ptr<const VenueEndpoints> endpoints;
  HostPacingTable* pacing_table = nullptr;
};

// The process's transport with the public time-outs; the configuration's error when it cannot be read.
Result<PublicMarketTransport> build_market_http_client();

// What a market-data operation opens and reads: the transport (opened anew for each operation) and the wall
// clock in milliseconds since the epoch, which offline history is aligned to. Tests put their own in place.
struct MarketDataContext {
  std::function<Result<PublicMarketTransport>()> open_transport = build_market_http_client;
  std::function<std::int64_t()> wall_clock_ms = system_wall_clock_ms;
};

// The base address of the reference's venue, environment and market with an empty query; OKX demo adds
// "x-simulated-trading: 1" and Bitget demo "paptrading: 1".
PublicRequest select_public_base_url(const MarketRef& ref, const VenueEndpoints& endpoints,
                                     std::string_view path);

PublicRequest build_ticker_request(const MarketRef& ref, const VenueEndpoints& endpoints);
PublicRequest build_clock_request(const MarketRef& ref, const VenueEndpoints& endpoints);

// The candle page ending at `end_ms` with at most `limit` rows. Gate asks by a range of whole seconds:
// "Gate range overflow", and "insufficient Gate historical range" when it would start at or before the epoch.
Result<PublicRequest> build_klines_request(const MarketRef& ref, const VenueEndpoints& endpoints,
                                           std::string_view interval_code, std::int64_t interval_seconds,
                                           std::int64_t end_ms, std::uint32_t limit, bool first_request);

// The whole seconds of a Retry-After value (an optional "+" and digits, visible ASCII only); 60 for anything
// else, a missing value included.
std::int64_t retry_after_seconds(const std::optional<std::string>& value);

// Paces the host, sends the GET with "cache-control: no-cache" and the request's headers, and parses the
// answer. Failures: the pacing errors; "public market REST request failed" over the transport's cause;
// "public market REST returned HTTP <code> <reason>" (after a 429 or 418 the host is blocked for the
// Retry-After seconds, clamped to 60..3600); "invalid public market JSON" over the parser's cause.
Result<nlohmann::json> public_rest_get(const PublicMarketTransport& transport, const PublicRequest& request);

}  // namespace duru::trader

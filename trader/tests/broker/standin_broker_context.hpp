// A broker context whose exchange accounts reach the tests' venue stand-in over real HTTPS: the program's
// libcurl client trusting the stand-in's certificate (verification on), the venue hosts replaced the way
// TOLVAR_EXCHANGE_ENDPOINTS replaces them, and pacing off (public reads pace on a clock that never waits). Reads and writes of every account share the one
// client, and so its pooled connections, as they do in the program.
#pragma once

#include <memory>

#include "broker/broker_context.hpp"
#include "exchanges/hardened/hardened_exchange_adapter.hpp"
#include "exchanges/market_data/public_request.hpp"
#include "exchanges/transport/curl_http_client.hpp"
#include "exchanges/exchange_test_support.hpp"
#include "exchanges/venue_standin.hpp"

namespace duru::trader::testing {

inline BrokerContext standin_broker_context(Ledger& ledger, const VenueStandin& standin,
                                            HttpTimeouts timeouts = kAdapterHttpTimeouts) {
  HttpClientSettings settings;
  settings.extra_ca_file = standin.certificate_file();
  Result<std::shared_ptr<ExchangeHttpClient>> built = build_adapter_http_client(settings, timeouts);
  std::shared_ptr<ExchangeHttpClient> client = built ? *built : nullptr;
  auto endpoints = std::make_shared<VenueEndpoints>();
  for (const auto& [host, address] : standin.endpoint_replacements()) endpoints->replacements.emplace(host, address);
  std::shared_ptr<const VenueEndpoints> shared_endpoints = endpoints;
  AdapterOpener opener = [client, shared_endpoints](Exchange exchange, const ApiCredentials& credentials,
                                                    bool demo) -> Result<std::unique_ptr<ExchangeAdapter>> {
    if (client == nullptr) return EngineError("stand-in HTTP client unavailable");
    auto adapter = std::make_shared<HardenedAdapter>();
    adapter->exchange = exchange;
    adapter->testnet = demo;
    adapter->credentials = credentials;
    adapter->http_client = client;
    adapter->pacing_enabled = false;
    adapter->endpoints = shared_endpoints;
    adapter->broker_codes = std::make_shared<const BrokerCodes>();
    adapter->wall_clock_ms = system_wall_clock_ms;
    return std::unique_ptr<ExchangeAdapter>(std::make_unique<HardenedExchangeAdapter>(std::move(adapter)));
  };
  struct Pacing {
    ManualClock clock;
    HostPacingTable table{clock};
  };
  auto pacing = std::make_shared<Pacing>();
  MarketDataContext market;
  market.open_transport = [client, shared_endpoints, pacing]() -> Result<PublicMarketTransport> {
    if (client == nullptr) return EngineError("stand-in HTTP client unavailable");
    return PublicMarketTransport{client, shared_endpoints, &pacing->table};
  };
  return BrokerContext{ledger, std::move(opener), std::move(market)};
}

}  // namespace duru::trader::testing

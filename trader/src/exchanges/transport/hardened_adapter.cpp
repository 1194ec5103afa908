// Opening an adapter on the process's shared transport.
#include "exchanges/transport/hardened_adapter.hpp"

#include <chrono>

#include "exchanges/transport/curl_http_client.hpp"

namespace duru::trader {

// Builds adapters from settings the whole process shares, and supplies the clock that gives them
// their signing time. `check_exchange_configuration` tries the venue addresses, the broker codes
// and the HTTP client in turn and stops at the first failure. `open_hardened_adapter` runs it
// before fetching the same three values, so a bad setting yields an error instead of a half-filled
// adapter.
std::int64_t system_wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Status check_exchange_configuration() {
  if (const auto& endpoints = configured_venue_endpoints(); !endpoints) return endpoints.error();
  if (const auto& codes = configured_broker_codes(); !codes) return codes.error();
  if (const auto client = process_http_client(kAdapterHttpTimeouts); !client) return client.error();
  return {};
}

Result<std::shared_ptr<const HardenedAdapter>> open_hardened_adapter(Exchange exchange, ApiCredentials credentials,
                                                                     bool testnet) {
  // The dereferences below have no check of their own, so this call must stay ahead of them.
  DURU_TRY(check_exchange_configuration());
  const auto client = process_http_client(kAdapterHttpTimeouts);
  const auto& endpoints = configured_venue_endpoints();
  const auto& codes = configured_broker_codes();
  auto adapter = std::make_shared<HardenedAdapter>();
  adapter->exchange = exchange;
  adapter->testnet = testnet;
  adapter->credentials = std::move(credentials);
  adapter->http_client = *client;
  adapter->pacing_enabled = true;
  adapter->endpoints = *endpoints;
  adapter->broker_codes = *codes;
  adapter->pacing_table = &process_pacing_table();
  adapter->wall_clock_ms = system_wall_clock_ms;
  // `sign_writes_by_ms` is left unset, so the adapter starts without a signing deadline.
  return std::shared_ptr<const HardenedAdapter>(std::move(adapter));
}

// `endpoints` must be set: in an adapter built by hand it starts as null.
std::string adapter_base_address(const HardenedAdapter& adapter, AssetType asset_type) {
  return venue_base_address(*adapter.endpoints, adapter.exchange, adapter.testnet, asset_type);
}

}  // namespace duru::trader

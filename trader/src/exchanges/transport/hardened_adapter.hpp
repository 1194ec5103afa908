// The adapter of one exchange account: its venue, environment and credentials, and the roads its requests
// take (the HTTP client, the venue addresses, the broker codes and the pacing table).
//
// An adapter is made for one operation on one account and dropped after it. Nothing in it changes once made,
// so several operations may share one from different threads. Tests build one by hand to put a recording
// client, a hand-moved clock or a fixed time in place of the real ones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "exchanges/transport/exchange_http_client.hpp"
#include "exchanges/transport/host_pacing.hpp"
#include "exchanges/venues/broker_codes.hpp"
#include "exchanges/venues/venue_hosts.hpp"
#include "ledger/api_credentials.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

struct HardenedAdapter {
  Exchange exchange = Exchange::Okx;
  bool testnet = false;  // the account's environment is "demo"
  ApiCredentials credentials;
  std::shared_ptr<ExchangeHttpClient> http_client;
  // When false, requests neither wait on nor update the pacing table.
  bool pacing_enabled = true;
  std::shared_ptr<const VenueEndpoints> endpoints;
  std::shared_ptr<const BrokerCodes> broker_codes;
  HostPacingTable* pacing_table = nullptr;
  // Milliseconds since the Unix epoch, read once per request just before it is signed.
  std::function<std::int64_t()> wall_clock_ms;
  // When set, a write (any method but GET) whose signing time would be later is not sent.
  std::optional<std::int64_t> sign_writes_by_ms;
};

// The wall clock in milliseconds since the Unix epoch.
std::int64_t system_wall_clock_ms();

// Reads the process's exchange configuration (TOLVAR_EXCHANGE_ENDPOINTS, TOLVAR_BROKER_CODES and the HTTP
// client's trusted roots with TOLVAR_EXTRA_CA_FILE), each once, and gives the first error: the program calls it
// at start so a bad setting stops it there rather than at its first exchange request.
Status check_exchange_configuration();

// An adapter on the process's HTTP client, venue addresses, broker codes and pacing table, with pacing on.
// It sends nothing and checks no credential; it fails only when the process configuration (the client's
// trusted roots, TOLVAR_EXCHANGE_ENDPOINTS, TOLVAR_BROKER_CODES) cannot be read.
Result<std::shared_ptr<const HardenedAdapter>> open_hardened_adapter(Exchange exchange, ApiCredentials credentials,
                                                                     bool testnet);

// The base address the adapter's requests of this market go to.
std::string adapter_base_address(const HardenedAdapter& adapter, AssetType asset_type);

}  // namespace duru::trader

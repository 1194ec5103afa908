// Where each venue's REST interface lives: the built-in host table and the replacements an operator
// configures.
//
// Every venue address is "https://" and a host. An operator (or a test) may point any built-in host at
// another https address with TOLVAR_EXCHANGE_ENDPOINTS=<file.json>, an object from built-in host name to
// "https://HOST[:PORT]". Only https is accepted and TLS verification is never relaxed, so a replacement can
// change where requests go but never how they are protected. Pacing follows the address actually used.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// Built-in host name to its replacement base address.
struct VenueEndpoints {
  std::map<std::string, std::string, std::less<>> replacements;
};

// The built-in host of a venue's environment; the asset type matters on Binance alone (spot and USD-M futures
// live apart). OKX and Bitget select demo trading by a header, so their demo host is the live one.
std::string_view builtin_venue_host(Exchange exchange, bool testnet, AssetType asset_type);

// "https://" and the built-in host, or the configured replacement of that host.
std::string venue_base_address(const VenueEndpoints& endpoints, Exchange exchange, bool testnet,
                               AssetType asset_type);

// Reads the replacements object. A key that is no built-in host: "unknown exchange host in
// TOLVAR_EXCHANGE_ENDPOINTS: <key>"; a value that is not an https address of a host and an optional port:
// "exchange endpoint must be https: <value>".
Result<VenueEndpoints> read_venue_endpoints(const nlohmann::json& document);

// The process's endpoints: TOLVAR_EXCHANGE_ENDPOINTS read once, on first use (none when the variable is unset
// or empty). The same answer, error included, on every call.
const Result<std::shared_ptr<const VenueEndpoints>>& configured_venue_endpoints();

}  // namespace duru::trader

// The host table and TOLVAR_EXCHANGE_ENDPOINTS.
#include "exchanges/venues/venue_hosts.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "exchanges/venues/settings_file.hpp"

namespace duru::trader {

namespace {

// The names accepted as keys of the replacements. Each host that builtin_venue_host returns must
// be listed here, or a replacement for it is refused as unknown.
constexpr std::array<std::string_view, 10> kBuiltinHosts = {
    "www.okx.com",         "api.binance.com",      "fapi.binance.com",   "demo-api.binance.com",
    "demo-fapi.binance.com", "api.bitget.com",     "api.gateio.ws",      "fx-api-testnet.gateio.ws",
    "api.bybit.com",       "api-demo.bybit.com",
};

constexpr std::string_view kHttps = "https://";

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// "https://" then a host name or IPv4 address, an optional ":" and port of 1 to 65535, an optional final "/".
bool is_https_base_address(std::string_view value) {
  if (value.substr(0, kHttps.size()) != kHttps) return false;
  std::string_view rest = value.substr(kHttps.size());
  // Only one final slash is dropped. Any other slash fails below as a host or port character, so
  // an address with a path is refused.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const std::size_t colon = rest.find(':');
  // Without a colon the position is npos and the host is the whole rest.
  const std::string_view host = rest.substr(0, colon);
  if (host.empty() || host.front() == '.' || host.front() == '-') return false;
  for (const char c : host) {
    if (!is_host_char(c)) return false;
  }
  if (colon == std::string_view::npos) return true;
  const std::string_view port = rest.substr(colon + 1);
  // Five digits at most keep the sum at 99999 or less, so it cannot overflow before the range
  // test. Leading zeros count as digits: "00080" passes as 80, "000080" is too long.
  if (port.empty() || port.size() > 5) return false;
  unsigned value_of_port = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value_of_port = value_of_port * 10 + static_cast<unsigned>(c - '0');
  }
  return value_of_port >= 1 && value_of_port <= 65535;
}

bool is_builtin_host(std::string_view name) {
  for (const std::string_view host : kBuiltinHosts) {
    if (host == name) return true;
  }
  return false;
}

}  // namespace

std::string_view builtin_venue_host(Exchange exchange, bool testnet, AssetType asset_type) {
  switch (exchange) {
    case Exchange::Okx:
      return "www.okx.com";
    case Exchange::Binance:
      if (asset_type == AssetType::Spot) return testnet ? "demo-api.binance.com" : "api.binance.com";
      return testnet ? "demo-fapi.binance.com" : "fapi.binance.com";
    case Exchange::Bitget:
      return "api.bitget.com";
    case Exchange::Gate:
      return testnet ? "fx-api-testnet.gateio.ws" : "api.gateio.ws";
    case Exchange::Bybit:
      return testnet ? "api-demo.bybit.com" : "api.bybit.com";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

std::string venue_base_address(const VenueEndpoints& endpoints, Exchange exchange, bool testnet,
                               AssetType asset_type) {
  const std::string_view host = builtin_venue_host(exchange, testnet, asset_type);
  if (const auto found = endpoints.replacements.find(host); found != endpoints.replacements.end()) {
    return found->second;
  }
  return std::string(kHttps) + std::string(host);
}

Result<VenueEndpoints> read_venue_endpoints(const nlohmann::json& document) {
  if (!document.is_object()) return EngineError("TOLVAR_EXCHANGE_ENDPOINTS must hold a JSON object");
  VenueEndpoints endpoints;
  // The first bad entry fails the whole document, so a partly read set of replacements is not
  // returned.
  for (const auto& [key, value] : document.items()) {
    if (!is_builtin_host(key)) return EngineError("unknown exchange host in TOLVAR_EXCHANGE_ENDPOINTS: " + key);
    // A value of another type is written out as JSON so that the error can show it: 42 appears as
    // "42". The type is tested again below because only real strings may pass.
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    if (!value.is_string() || !is_https_base_address(text)) {
      return EngineError("exchange endpoint must be https: " + text);
    }
    std::string base = text;
    if (base.back() == '/') base.pop_back();
    endpoints.replacements.emplace(key, std::move(base));
  }
  return endpoints;
}

const Result<std::shared_ptr<const VenueEndpoints>>& configured_venue_endpoints() {
  // A local static is initialised once, even when several threads make the first call together.
  // Later changes to the variable or the file have no effect in the running process, and a failure
  // stays for its lifetime.
  static const Result<std::shared_ptr<const VenueEndpoints>> configured =
      []() -> Result<std::shared_ptr<const VenueEndpoints>> {
    DURU_TRY_ASSIGN(const std::optional<std::string> path, settings_file_path("TOLVAR_EXCHANGE_ENDPOINTS"));
    // An empty map makes each lookup fall back to the built-in host.
    if (!path) return std::make_shared<const VenueEndpoints>();
    DURU_TRY_ASSIGN(const nlohmann::json document, read_settings_file(*path));
    DURU_TRY_ASSIGN(VenueEndpoints endpoints, read_venue_endpoints(document));
    return std::make_shared<const VenueEndpoints>(std::move(endpoints));
  }();
  return configured;
}

}  // namespace duru::trader

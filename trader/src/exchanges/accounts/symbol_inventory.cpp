// The exchange-information request and its USDT entries.
#include "exchanges/accounts/symbol_inventory.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/accounts/account_lists.hpp"
#include "exchanges/accounts/listing_pages.hpp"
#include "exchanges/transport/send_exchange_request.hpp"
#include "exchanges/venue_fields.hpp"

namespace duru::trader {

Result<std::optional<std::string>> read_exchange_info_symbol(const nlohmann::json& entry) {
  // An absent or unreadable quote asset compares unequal to "USDT" and is passed over. Testing it
  // before the symbol means that an entry in another currency cannot fail the list through an
  // unreadable symbol.
  if (readable_text(entry, "quoteAsset") != "USDT") return std::optional<std::string>();
  DURU_TRY_ASSIGN(std::string symbol, read_field_text(entry, "symbol"));
  return std::optional<std::string>(std::move(symbol));
}

Result<std::vector<std::string>> fetch_usdt_symbol_inventory(const HardenedAdapter& adapter, AssetType market) {
  VenueCall call;
  call.asset_type = market;
  call.method = "GET";
  call.path = market == AssetType::Futures ? "/fapi/v1/exchangeInfo" : "/api/v3/exchangeInfo";
  DURU_TRY_ASSIGN(const nlohmann::json body, send_exchange_request(adapter, call));
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> entries,
                  require_list_member(body, "symbols", "spot symbol inventory unavailable"));
  std::vector<std::string> symbols;
  for (const nlohmann::json& entry : entries) {
    DURU_TRY_ASSIGN(std::optional<std::string> symbol, read_exchange_info_symbol(entry));
    if (!symbol) continue;
    // The test stands before the append, so 2000 symbols are accepted and the 2001st USDT symbol
    // fails the call. Entries skipped above do not count, and no shortened list is returned.
    if (symbols.size() == kMaxInventorySymbols) {
      return EngineError("unscoped spot history too large; provide a symbol");
    }
    symbols.push_back(*std::move(symbol));
  }
  return symbols;
}

}  // namespace duru::trader

// The adapter area's account listings: `get_open_orders` and `get_protection_orders` on {"symbol": text or
// null, "asset_type": spot, futures or null}, `get_trade_history` on the same and "limit": N. Each prints its
// records in their JSON forms beside the venue's display name (and, for the first two, their count).
#include <limits>

#include "exchanges/accounts/open_orders.hpp"
#include "exchanges/accounts/protection_orders.hpp"
#include "exchanges/accounts/trade_history.hpp"
#include "exchanges/market_data/instrument_rules.hpp"
#include "probe_areas.hpp"
#include "wire/result_records_json.hpp"

namespace duru::trader::probe {

namespace {

// Reads the probe's JSON input for the three account listings, calls the matching fetch and wraps
// the records in an object with the venue's name. The three operations share one reader for the
// optional symbol and asset type, and an empty field here is handed to the fetch as it is, meaning
// no narrowing. The trade history also needs a limit, which it checks itself after the shared part
// has been read.
struct ListingInput {
  std::optional<std::string> symbol;
  std::optional<AssetType> asset_type;
};

// Absent and null members both mean "not narrowed".
Result<ListingInput> read_listing_input(const std::string& op, const nlohmann::json& input) {
  // Built up front because two checks return it; the operation's name makes the message tell which
  // listing was called.
  const EngineError shape(op + " needs {\"symbol\": text or null, \"asset_type\": spot, futures or null}");
  if (!input.is_object()) return shape;
  ListingInput read;
  // Looks the member up once and tests for the end before touching it, so an absent symbol, a null
  // one and a text are told apart without adding a member to the input.
  if (const auto symbol = input.find("symbol"); symbol != input.end() && !symbol->is_null()) {
    if (!symbol->is_string()) return shape;
    read.symbol = symbol->get<std::string>();
  }
  if (const auto asset = input.find("asset_type"); asset != input.end() && !asset->is_null()) {
    // A wrong name here gives the enumeration's own error, which lists the accepted names, and not
    // the general message about the input's shape.
    DURU_TRY_ASSIGN(read.asset_type, enumeration_from_json<AssetType>(*asset));
  }
  return read;
}

}  // namespace

Result<nlohmann::json> run_get_open_orders(const HardenedAdapter& adapter, const nlohmann::json& input) {
  DURU_TRY_ASSIGN(const ListingInput read, read_listing_input("get_open_orders", input));
  DURU_TRY_ASSIGN(const AccountOpenOrders orders, fetch_open_orders(adapter, read.symbol, read.asset_type));
  // The count is the one delivered with the listing, not recomputed from the orders.
  return nlohmann::json{
      {"count", orders.count}, {"exchange", orders.exchange}, {"orders", open_orders_to_json(orders.orders)}};
}

Result<nlohmann::json> run_get_protection_orders(const HardenedAdapter& adapter, const nlohmann::json& input) {
  DURU_TRY_ASSIGN(const ListingInput read, read_listing_input("get_protection_orders", input));
  DURU_TRY_ASSIGN(const AccountProtectionOrders list, fetch_protection_orders(adapter, read.symbol, read.asset_type));
  return nlohmann::json{{"count", list.count},
                        {"exchange", list.exchange},
                        {"protections", protection_orders_to_json(list.protections)}};
}

Result<nlohmann::json> run_get_trade_history(const HardenedAdapter& adapter, const nlohmann::json& input) {
  const std::string op = "get_trade_history";
  DURU_TRY_ASSIGN(const ListingInput read, read_listing_input(op, input));
  // Looking up a member is fine at this point because the shared reader has already refused input
  // that is not an object.
  const auto limit = input.find("limit");
  // Unlike the other members, the limit has no default: absent, null, negative, fractional and
  // text values are all refused. The kind is tested before the value is taken, and the value is
  // compared as 64 bits, so 4294967296 is refused instead of wrapping to 0.
  if (limit == input.end() || !limit->is_number_unsigned() ||
      limit->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return EngineError(op + " needs \"limit\": a whole number from 0 to 4294967295");
  }
  // Lets the history fetch ask for a symbol's instrument rules through the same adapter. The
  // adapter is captured by reference, so this function must not outlive the call.
  const InstrumentRulesReader rules = [&adapter](std::string_view symbol, AssetType asset_type) {
    return fetch_instrument_rules(adapter, symbol, asset_type);
  };
  // The narrowing to 32 bits loses nothing, since larger limits were refused above.
  DURU_TRY_ASSIGN(const AccountTradeHistory history,
                  fetch_trade_history(adapter, rules, read.symbol, read.asset_type,
                                      static_cast<std::uint32_t>(limit->get<std::uint64_t>())));
  return nlohmann::json{{"exchange", history.exchange}, {"trades", trade_history_to_json(history.trades)}};
}

}  // namespace duru::trader::probe

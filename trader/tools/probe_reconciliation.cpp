// The adapter area's order reads: `get_order_status` and `get_order_fills`, each given
// {"symbol","asset_type","order_id","client_order_id"} and printed with decimals as text in their own scale,
// absent values as null and enumerations by their lower-case names.
#include "exchanges/market_data/instrument_rules.hpp"
#include "exchanges/reconciliation/order_fills.hpp"
#include "exchanges/reconciliation/order_status_lookup.hpp"
#include "probe_areas.hpp"

namespace duru::trader::probe {

namespace {

// Reads an order lookup from JSON, fetches the order's status or fills through the adapter, and
// turns the typed answer back into JSON. Both entry points call read_lookup_input first, so a
// malformed document returns before a fetch begins. The status path converts a single record,
// while the fills path also supplies a reader of instrument rules and converts a list.
struct OrderLookupInput {
  std::string symbol;
  AssetType asset_type = AssetType::Spot;
  std::optional<std::string> order_id;
  std::optional<std::string> client_order_id;
};

Result<OrderLookupInput> read_lookup_input(const std::string& op, const nlohmann::json& input) {
  // Built up front because several checks return it; op only puts the calling operation's name
  // into the message.
  const EngineError shape(
      op +
      " needs {\"symbol\": text, \"asset_type\": spot or futures, \"order_id\": text or null, "
      "\"client_order_id\": text or null}");
  if (!input.is_object() || !input.contains("symbol") || !input.at("symbol").is_string() ||
      !input.contains("asset_type")) {
    return shape;
  }
  OrderLookupInput read;
  read.symbol = input.at("symbol").get<std::string>();
  // Only the presence of asset_type was checked above. A wrong type or unknown name is left to
  // enumeration_from_json, whose own error is returned instead of shape.
  DURU_TRY_ASSIGN(read.asset_type, enumeration_from_json<AssetType>(input.at("asset_type")));
  // The pointers lead into `read`, so one loop body fills both IDs. A missing key and an explicit
  // null both leave the field empty, while an empty string counts as a present value. With both
  // IDs absent the read still succeeds, and the fetch receives two empty optionals.
  for (const auto& [key, target] :
       {std::pair{"order_id", &read.order_id}, std::pair{"client_order_id", &read.client_order_id}}) {
    const auto found = input.find(key);
    if (found == input.end() || found->is_null()) continue;
    if (!found->is_string()) return shape;
    *target = found->get<std::string>();
  }
  return read;
}

// The branch is picked at compile time, so a type other than Decimal, string or bool needs a
// variant_name overload. The first test asks whether a value is present, not whether it is true: a
// reduce_only of false prints as false, an absent one as null.
template <class T>
nlohmann::json optional_json(const std::optional<T>& value) {
  if (!value) return nullptr;
  if constexpr (std::is_same_v<T, Decimal>) {
    return value->to_string();
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
    return *value;
  } else {
    return variant_name(*value);
  }
}

nlohmann::json status_to_json(const ExchangeOrderStatus& status) {
  return {{"avg_price", optional_json(status.avg_price)},
          {"child_order_ids", status.child_order_ids},
          {"client_order_id", optional_json(status.client_order_id)},
          {"exchange_order_id", status.exchange_order_id},
          {"filled_quantity", status.filled_quantity.to_string()},
          {"native_status", status.native_status},
          {"position_action", optional_json(status.position_action)},
          {"position_side", optional_json(status.position_side)},
          {"quantity", status.quantity.to_string()},
          {"reduce_only", optional_json(status.reduce_only)},
          {"side", variant_name(status.side)},
          {"symbol", status.symbol}};
}

nlohmann::json fill_to_json(const ExchangeFill& fill) {
  return {{"client_order_id", optional_json(fill.client_order_id)},
          {"fee", fill.fee.to_string()},
          {"fee_currency", fill.fee_currency},
          {"order_id", fill.order_id},
          {"price", fill.price.to_string()},
          {"quantity", fill.quantity.to_string()},
          {"side", variant_name(fill.side)},
          {"symbol", fill.symbol},
          {"timestamp", fill.timestamp},
          {"trade_id", fill.trade_id}};
}

}  // namespace

Result<nlohmann::json> run_get_order_status(const HardenedAdapter& adapter, const nlohmann::json& input) {
  DURU_TRY_ASSIGN(const OrderLookupInput read, read_lookup_input("get_order_status", input));
  DURU_TRY_ASSIGN(const ExchangeOrderStatus status, fetch_order_status(adapter, read.symbol, read.asset_type,
                                                                       read.order_id, read.client_order_id));
  return status_to_json(status);
}

Result<nlohmann::json> run_get_order_fills(const HardenedAdapter& adapter, const nlohmann::json& input) {
  DURU_TRY_ASSIGN(const OrderLookupInput read, read_lookup_input("get_order_fills", input));
  // The reader holds the adapter by reference; it is a local handed to the one call below, so the
  // adapter outlives it.
  const InstrumentRulesReader rules = [&adapter](std::string_view symbol, AssetType asset_type) {
    return fetch_instrument_rules(adapter, symbol, asset_type);
  };
  DURU_TRY_ASSIGN(
      const std::vector<ExchangeFill> fills,
      fetch_order_fills(adapter, rules, read.symbol, read.asset_type, read.order_id, read.client_order_id));
  // Started as an explicit array so that an order without fills prints as [] and not as null,
  // which is what a default-made JSON value would give.
  nlohmann::json list = nlohmann::json::array();
  for (const ExchangeFill& fill : fills) list.push_back(fill_to_json(fill));
  return list;
}

}  // namespace duru::trader::probe

// The broker's request to place one order, as the exchange adapter takes it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/decimal.hpp"
#include "common/secret_text.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// The 21 fields in their array-shape positions. The initialisers are the values of fields not given.
struct OrderRequest {
  std::optional<std::string> client_order_id;
  std::string symbol;
  AssetType asset_type = AssetType::Spot;
  OrderSide side = OrderSide::Buy;
  Decimal quantity;
  std::optional<QuantityUnit> quantity_unit;
  std::uint32_t leverage = 1;
  std::optional<MarginMode> margin_mode;
  std::optional<PositionSide> position_side;
  std::optional<OrderAction> action;  // absent counts as open
  std::optional<OrderType> order_type;  // absent counts as market
  std::optional<Decimal> price;
  std::optional<Decimal> trigger_price;
  std::optional<TriggerDirection> trigger_direction;
  std::optional<std::uint8_t> auto_reverse;
  Exchange exchange = Exchange::Okx;
  std::optional<std::string> account_id;
  std::optional<SecretText> api_key;
  std::optional<SecretText> secret_key;
  std::optional<SecretText> passphrase;
  std::optional<bool> testnet;
};

// Reads an OrderRequest from a JSON array (fields by position) or object (fields by key); the value is
// consumed. Fails with one message of the JSON decoder's forms, for example "missing field `symbol`".
Result<OrderRequest> order_request_from_json(nlohmann::json value);
// The same from JSON text, where a key given twice is seen: "duplicate field `side`".
Result<OrderRequest> order_request_from_json_text(std::string_view text);

// The printed form: every field under its key, decimals as text, absent values null, enumerations by name,
// and the credentials as "<redacted>" (an empty one as "").
nlohmann::json order_request_print_json(const OrderRequest& request);
std::ostream& operator<<(std::ostream& out, const OrderRequest& request);

}  // namespace duru::trader

// The broker's request to place a take-profit and/or stop-loss protection, as the exchange adapter takes it.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/decimal.hpp"
#include "common/secret_text.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// The 17 fields in their array-shape positions; a leg whose price is absent is not placed.
struct SetTpSlRequest {
  std::optional<std::string> take_profit_client_order_id;
  std::optional<std::string> stop_loss_client_order_id;
  Exchange exchange = Exchange::Okx;
  std::string symbol;
  AssetType asset_type = AssetType::Spot;
  OrderSide side = OrderSide::Buy;
  std::optional<Decimal> quantity;
  std::optional<QuantityUnit> quantity_unit;
  std::optional<OrderType> take_profit_order_type;  // absent counts as market
  std::optional<Decimal> take_profit_price;
  std::optional<Decimal> stop_loss_price;
  std::optional<PositionSide> position_side;
  std::optional<SecretText> api_key;
  std::optional<SecretText> secret_key;
  std::optional<SecretText> passphrase;
  std::optional<bool> testnet;
  std::optional<std::string> account_id;
};

// Reads a SetTpSlRequest from a JSON array or object (consumed), as order_request_from_json does.
Result<SetTpSlRequest> set_tpsl_request_from_json(nlohmann::json value);
Result<SetTpSlRequest> set_tpsl_request_from_json_text(std::string_view text);

// The printed form, credentials redacted (see order_request_print_json).
nlohmann::json set_tpsl_request_print_json(const SetTpSlRequest& request);
std::ostream& operator<<(std::ostream& out, const SetTpSlRequest& request);

}  // namespace duru::trader

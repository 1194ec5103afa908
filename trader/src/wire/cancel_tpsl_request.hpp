// The broker's request to cancel the legs of one protection, as the exchange adapter takes it.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/secret_text.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// The 13 fields in their array-shape positions.
struct CancelTpSlRequest {
  std::optional<std::string> take_profit_client_order_id;
  std::optional<std::string> stop_loss_client_order_id;
  Exchange exchange = Exchange::Okx;
  std::string symbol;
  AssetType asset_type = AssetType::Spot;
  std::optional<PositionSide> position_side;
  std::optional<std::string> take_profit_order_id;
  std::optional<std::string> stop_loss_order_id;
  std::optional<SecretText> api_key;
  std::optional<SecretText> secret_key;
  std::optional<SecretText> passphrase;
  std::optional<bool> testnet;
  std::optional<std::string> account_id;
};

// Reads a CancelTpSlRequest from a JSON array or object (consumed), as order_request_from_json does.
Result<CancelTpSlRequest> cancel_tpsl_request_from_json(nlohmann::json value);
Result<CancelTpSlRequest> cancel_tpsl_request_from_json_text(std::string_view text);

// The printed form, credentials redacted (see order_request_print_json).
nlohmann::json cancel_tpsl_request_print_json(const CancelTpSlRequest& request);
std::ostream& operator<<(std::ostream& out, const CancelTpSlRequest& request);

}  // namespace duru::trader

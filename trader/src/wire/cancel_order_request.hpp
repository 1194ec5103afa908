// The broker's request to cancel one order, as the exchange adapter takes it.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/secret_text.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// The 11 fields in their array-shape positions.
struct CancelOrderRequest {
  std::optional<std::string> client_order_id;
  Exchange exchange = Exchange::Okx;
  std::string symbol;
  AssetType asset_type = AssetType::Spot;
  std::string order_id;  // the exchange order ID; may be empty
  std::optional<OpenOrderKind> order_kind;
  std::optional<SecretText> api_key;
  std::optional<SecretText> secret_key;
  std::optional<SecretText> passphrase;
  std::optional<bool> testnet;
  std::optional<std::string> account_id;
};

// Reads a CancelOrderRequest from a JSON array or object (consumed), as order_request_from_json does.
Result<CancelOrderRequest> cancel_order_request_from_json(nlohmann::json value);
Result<CancelOrderRequest> cancel_order_request_from_json_text(std::string_view text);

// The printed form, credentials redacted (see order_request_print_json).
nlohmann::json cancel_order_request_print_json(const CancelOrderRequest& request);
std::ostream& operator<<(std::ostream& out, const CancelOrderRequest& request);

}  // namespace duru::trader

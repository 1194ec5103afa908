// Deriving client order IDs and request hashes.
#include "broker/client_order_id.hpp"

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "support/sha256.hpp"

namespace duru::trader {
namespace {

// The venue prefix by the account's stored exchange name, compared exactly.
std::string client_order_id_prefix(const BrokerCodes& codes, std::string_view exchange) {
  if (exchange == "binance") return codes.binance_client_order_id_prefix;
  if (exchange == "gate") return "t-duru";
  return "duru";
}

}  // namespace

std::string make_client_order_id(const BrokerCodes& codes, std::string_view exchange, std::string_view account_id,
                                 std::string_view operation_id, std::string_view suffix) {
  // The array keeps the boundaries between the parts: "a", "bc" and "ab", "c" hash differently,
  // though joined they would be the same text.
  const nlohmann::json key = nlohmann::json::array({account_id, operation_id, suffix});
  return client_order_id_prefix(codes, exchange) + sha256_hex(canonical_json(key)).substr(0, 24);
}

std::string make_admitted_client_order_id(const BrokerCodes& codes, std::string_view exchange,
                                          std::string_view account_id, std::string_view operation_id) {
  // An object hashes differently from the array above, so the two functions give different IDs for
  // one operation. Submission derives the array form only when the record has no ID, so an
  // admitted order keeps this one.
  const nlohmann::json key = {{"account", account_id}, {"operation", operation_id}};
  return client_order_id_prefix(codes, exchange) + json_sha256_hex(key).substr(0, 24);
}

std::string hash_request_body(const nlohmann::json& request) {
  nlohmann::json copy = request;
  // Leaving the token out lets a retry with a new confirmation match the stored hash. The type
  // check is needed because erasing by key throws on a non-object.
  if (copy.is_object()) copy.erase("confirmation_token");
  return json_sha256_hex(copy);
}

}  // namespace duru::trader

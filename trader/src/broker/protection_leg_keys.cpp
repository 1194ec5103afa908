// The legs of a stored protection.
#include "broker/protection_leg_keys.hpp"

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"
#include "ledger/record_filters.hpp"

namespace duru::trader {

std::string leg_key(std::string_view leg, std::string_view suffix) {
  std::string key(leg);
  key.push_back('_');
  key.append(suffix);
  return key;
}

bool protection_leg_exists(const nlohmann::json& protection, std::string_view leg) {
  const nlohmann::json* price = find_member(protection, leg_key(leg, "price"));
  return price != nullptr && !price->is_null();
}

bool is_final_leg_status(const nlohmann::json& protection, std::string_view leg) {
  const std::string key = leg_key(leg, "status");
  return member_text_equals(protection, key, "filled") || member_text_equals(protection, key, "rejected") ||
         member_text_equals(protection, key, "cancelled");
}

}  // namespace duru::trader

// The legs of a stored protection.
#include "broker/protection_leg_keys.hpp"

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"
#include "ledger/record_filters.hpp"

namespace duru::trader {

// Answers questions about a protection's legs from the record's per-leg keys alone, without asking
// the venue. The checks build on each other: price, order ID and status decide whether a leg is
// missing, and missing and final legs together decide whether placing may go on. Only the last
// function changes the record, so call it after the statuses and order IDs are up to date.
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

bool leg_is_at_venue(const nlohmann::json& protection, std::string_view leg) {
  const nlohmann::json* id = find_member(protection, leg_key(leg, "order_id"));
  return id != nullptr && id->is_string();
}

bool is_missing_leg(const nlohmann::json& protection, std::string_view leg) {
  return protection_leg_exists(protection, leg) && member_text_equals(protection, leg_key(leg, "status"), "rejected") &&
         !leg_is_at_venue(protection, leg);
}

nlohmann::json legs_not_at_venue(const nlohmann::json& protection) {
  nlohmann::json legs = nlohmann::json::array();
  for (const std::string_view leg : kProtectionLegs) {
    if (protection_leg_exists(protection, leg) && !leg_is_at_venue(protection, leg)) legs.push_back(leg);
  }
  return legs;
}

bool may_place_missing_legs(const nlohmann::json& protection) {
  const nlohmann::json* requested = find_member(protection, "cancellation_requested");
  if (requested != nullptr && *requested == true) return false;
  bool missing = false;
  for (const std::string_view leg : kProtectionLegs) {
    if (!protection_leg_exists(protection, leg)) continue;
    // Must come before the final check, because a missing leg is "rejected" and so also counts as
    // final; swapped, no missing leg could ever be placed.
    if (is_missing_leg(protection, leg)) {
      missing = true;
    } else if (is_final_leg_status(protection, leg)) {
      return false;
    }
  }
  return missing;
}

void note_legs_not_at_venue(nlohmann::json& protection) {
  // "cancelled" alone does not clear the list: with both legs rejected and no order IDs, both stay
  // listed, but if the stop-loss filled instead, the list is emptied.
  const bool settled = member_text_equals(protection, "status", "cancelled") && !may_place_missing_legs(protection);
  protection["missing_legs"] = settled ? nlohmann::json::array() : legs_not_at_venue(protection);
}

}  // namespace duru::trader

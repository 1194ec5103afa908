// Selecting stored broker records.
#include "broker/record_predicates.hpp"

#include <nlohmann/json.hpp>

#include "broker/broker_records.hpp"
#include "common/json_members.hpp"
#include "ledger/record_filters.hpp"

namespace duru::trader {
namespace {

// Classifies stored order and protection records by reading their JSON members one by one, so that
// a record with a missing or mistyped member gets an answer instead of an exception. The two
// settled tests need a final status together with a true completion flag, whereas an unreadable
// status leaves an order unsettled. The resting-order and active-protection tests share one match
// on account, symbol and market, and each adds its own status test.
bool of_market(const nlohmann::json& record, std::string_view account_id, std::string_view symbol,
               std::string_view market) {
  return member_text_equals(record, "account_id", account_id) && member_text_equals(record, "symbol", symbol) &&
         member_text_equals(record, "asset_type", market);
}

// The text "true", the number 1 and null all count as false; get<bool>() throws on a value that is
// not a boolean, so the type is tested first.
bool is_true(const nlohmann::json& record, std::string_view key) {
  const nlohmann::json* value = find_member(record, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

}  // namespace

bool is_unsettled_order_record(const nlohmann::json& order) {
  const nlohmann::json* status = find_member(order, "status");
  if (status == nullptr || !status->is_string()) return true;
  const std::string& word = status->get_ref<const std::string&>();
  // A word outside these four makes the order not unsettled, so a new status that still awaits an
  // outcome has to be added here.
  return word == kOrderPrepared || word == kOrderAccepted || word == kOrderPartiallyFilled || word == kOrderUnknown;
}

bool is_settled_order_record(const nlohmann::json& order) {
  // This is not the negation of the unsettled test: a "filled" order whose completion flag is
  // missing or false satisfies neither.
  return is_final_order(order) && is_true(order, "reconciliation_complete");
}

bool is_settled_protection_record(const nlohmann::json& protection) {
  return member_text_equals(protection, "status", kOrderCancelled) &&
         is_true(protection, "reconciliation_complete");
}

bool is_resting_limit_order_of(const nlohmann::json& order, std::string_view account_id, std::string_view symbol,
                               std::string_view market) {
  const nlohmann::json* protection = find_member(order, "protection_operation_id");
  // A limit order that has begun to fill is "partially_filled" and no longer matches, though it is
  // still unsettled.
  return of_market(order, account_id, symbol, market) && member_text_equals(order, "order_type", "limit") &&
         (protection == nullptr || protection->is_null()) && member_text_equals(order, "status", kOrderAccepted);
}

bool is_active_protection_of(const nlohmann::json& protection, std::string_view account_id,
                             std::string_view symbol, std::string_view market) {
  return of_market(protection, account_id, symbol, market) &&
         member_text_equals(protection, "status", kProtectionActive);
}

}  // namespace duru::trader

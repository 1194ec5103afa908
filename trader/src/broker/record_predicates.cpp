// Selecting stored broker records.
#include "broker/record_predicates.hpp"

#include <nlohmann/json.hpp>

#include "broker/broker_records.hpp"
#include "common/json_members.hpp"
#include "ledger/record_filters.hpp"

namespace duru::trader {
namespace {

bool of_market(const nlohmann::json& record, std::string_view account_id, std::string_view symbol,
               std::string_view market) {
  return member_text_equals(record, "account_id", account_id) && member_text_equals(record, "symbol", symbol) &&
         member_text_equals(record, "asset_type", market);
}

}  // namespace

bool is_unsettled_order_record(const nlohmann::json& order) {
  const nlohmann::json* status = find_member(order, "status");
  if (status == nullptr || !status->is_string()) return true;
  const std::string& word = status->get_ref<const std::string&>();
  return word == kOrderPrepared || word == kOrderAccepted || word == kOrderPartiallyFilled || word == kOrderUnknown;
}

bool is_resting_limit_order_of(const nlohmann::json& order, std::string_view account_id, std::string_view symbol,
                               std::string_view market) {
  const nlohmann::json* protection = find_member(order, "protection_operation_id");
  return of_market(order, account_id, symbol, market) && member_text_equals(order, "order_type", "limit") &&
         (protection == nullptr || protection->is_null()) && member_text_equals(order, "status", kOrderAccepted);
}

bool is_active_protection_of(const nlohmann::json& protection, std::string_view account_id,
                             std::string_view symbol, std::string_view market) {
  return of_market(protection, account_id, symbol, market) &&
         member_text_equals(protection, "status", kProtectionActive);
}

}  // namespace duru::trader

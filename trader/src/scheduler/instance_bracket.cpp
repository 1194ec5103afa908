// Bracket maintenance.
#include "scheduler/instance_bracket.hpp"

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "broker/request_fields.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"
#include "exchanges/market_data/json_members.hpp"
#include "exchanges/venues/venue_formatting.hpp"
#include "ledger/record_filters.hpp"
#include "scheduler/instance_record.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;

// A price member as an optional decimal: a value that is not text counts as absent.
Result<std::optional<Decimal>> optional_price(const json& object, std::string_view key) {
  const json* member = find_member(object, key);
  if (member == nullptr || !member->is_string()) return std::optional<Decimal>();
  DURU_TRY_ASSIGN(const Decimal price, require_decimal_field(object, key));
  return std::optional<Decimal>(price);
}

// Both absent, or both present and numerically equal.
Result<bool> same_price(const json& protection, std::string_view protection_key, const json& body,
                        std::string_view body_key) {
  DURU_TRY_ASSIGN(const std::optional<Decimal> placed, optional_price(protection, protection_key));
  DURU_TRY_ASSIGN(const std::optional<Decimal> frozen, optional_price(body, body_key));
  return placed.has_value() == frozen.has_value() && (!placed || *placed == *frozen);
}

}  // namespace

std::vector<json> filter_owned_open_records(const std::vector<json>& protections, const json& instance) {
  std::vector<json> open;
  for (json& owned : select_instance_owned_records(protections, instance)) {
    if (!member_text_equals(owned, "status", "cancelled")) open.push_back(std::move(owned));
  }
  return open;
}

Result<BracketAction> judge_open_protections(const std::vector<json>& open, const json& bracket_body,
                                               const Decimal& magnitude) {
  if (open.empty()) return BracketAction::Place;
  if (open.size() > 1) return EngineError("native bracket ownership mismatch");
  const json& protection = open.front();
  DURU_TRY_ASSIGN(const Decimal size, require_decimal_field(protection, "quantity"));
  if (size != magnitude) return BracketAction::Replace;
  DURU_TRY_ASSIGN(const bool same_take_profit, same_price(protection, "take_profit_price", bracket_body, "limit"));
  DURU_TRY_ASSIGN(const bool same_stop_loss, same_price(protection, "stop_loss_price", bracket_body, "stop"));
  if (!same_take_profit || !same_stop_loss) {
    return EngineError(
        "manual protection differs from the frozen Duru bracket; reconcile protection before resuming automatic "
        "execution");
  }
  return BracketAction::Keep;
}

Result<json> build_bracket_protection_request(const json& instance, const json& bracket, const json& summary,
                                              const Decimal& position) {
  DURU_TRY_ASSIGN(const std::string_view activation_id, require_text_field(instance, "activation_id"));
  DURU_TRY_ASSIGN(const std::string_view intent_id, require_text_field(bracket, "intent_id"));
  const json body = member_or_null(bracket, "body");
  const Decimal magnitude = position.abs();
  const bool long_position = !position.is_negative();
  return json{{"operation_id", "bracket-" + std::string(activation_id) + "-" + std::string(intent_id) + "-" +
                                   trimmed_decimal_text(magnitude)},
              {"account_id", member_or_null(instance, "account_id")},
              {"symbol", member_or_null(instance, "symbol")},
              {"asset_type", instance_market(instance)},
              {"quantity", magnitude.to_string()},
              {"position_side", long_position ? "long" : "short"},
              {"side", long_position ? "sell" : "buy"},
              {"take_profit_order_type", "limit"},
              {"take_profit_price", member_or_null(body, "limit")},
              {"stop_loss_price", member_or_null(body, "stop")},
              {"instance_id", member_or_null(instance, "id")},
              {"entry_id", member_or_null(summary, "entry_id")}};
}

}  // namespace duru::trader

// Position close and entry cancel.
#include "scheduler/instance_close.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "broker/durable_order_cancellation.hpp"
#include "broker/durable_order_submission.hpp"
#include "broker/flat_position_protections.hpp"
#include "broker/request_fields.hpp"
#include "common/decimal_fields.hpp"
#include "exchanges/market_data/json_members.hpp"
#include "ledger/record_filters.hpp"
#include "scheduler/instance_record.hpp"

namespace duru::trader {

using nlohmann::json;

// The side is the opposite of the inventory: a position of -1.5 becomes a "buy" of "1.5". Zero
// would come out as a "sell" of nothing, which is why close_instance_position returns before
// calling this.
json build_close_order_request(const std::string& operation_id, const json& instance, const json& summary,
                               const Decimal& position) {
  return json{{"operation_id", operation_id},
              {"account_id", member_or_null(instance, "account_id")},
              {"symbol", member_or_null(instance, "symbol")},
              {"asset_type", instance_market(instance)},
              {"order_type", "market"},
              {"side", position.is_negative() ? "buy" : "sell"},
              {"quantity", position.abs().to_string()},
              {"action", "close"},
              {"entry_id", member_or_null(summary, "entry_id")},
              {"leverage", 1}};
}

Result<std::optional<json>> close_instance_position(const BrokerContext& broker, const std::string& operation_id,
                                                    const json& instance, const json& summary) {
  DURU_TRY_ASSIGN(const Decimal position, require_decimal_field(summary, "quantity"));
  // A flat instance succeeds with no order, before its id is required or the broker is called.
  if (position.is_zero()) return std::optional<json>();
  const json request = owing_protection_cancels(build_close_order_request(operation_id, instance, summary, position));
  DURU_TRY_ASSIGN(const std::string_view id, require_text_field(instance, "id"));
  DURU_TRY_ASSIGN(json order, submit_durable_order(broker, request, std::string(id)));
  // This works on the stored order, so it can only follow the submission; when the submission
  // returns an error, this step is not reached.
  return std::optional<json>(with_flat_position_protections(broker, std::move(order)));
}

Status cancel_instance_order(const BrokerContext& broker, const json& order) {
  DURU_TRY_ASSIGN(const json stored, cancel_durable_order(broker, order));
  // Any status but "unknown" passes, even one that is not final. A caller that needs the order to
  // be finished must look at the ledger again, as bracket maintenance does.
  if (!member_text_equals(stored, "status", "unknown")) return {};
  const json& error = member_or_null(stored, "error");
  return EngineError(error.is_string() ? error.get<std::string>()
                                       : std::string("cancel not confirmed; reconcile before further actions"));
}

bool is_pending_entry_order(const json& order) {
  // A closing order gives false whatever its status, which keeps cancel_instance_entry from
  // cancelling a close that is under way.
  return member_text_equals(order, "action", "open") && !is_final_order(order);
}

Status cancel_instance_entry(const BrokerContext& broker, const json& instance) {
  DURU_TRY_ASSIGN(const std::string_view id, require_text_field(instance, "id"));
  // The list is taken once, before the first cancellation; an entry stored after this read is not
  // cancelled by this call.
  DURU_TRY_ASSIGN(const std::vector<json> orders, list_unfinished_instance_orders(broker.ledger, id));
  for (const json& order : orders) {
    if (!is_pending_entry_order(order)) continue;
    DURU_TRY(cancel_instance_order(broker, order));
  }
  return {};
}

}  // namespace duru::trader

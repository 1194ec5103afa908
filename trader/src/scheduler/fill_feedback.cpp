// Reconciling an instance's orders and protections and handing the fills and dead entries to its session.
#include "scheduler/fill_feedback.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "broker/order_reconciliation.hpp"
#include "broker/protection_leg_keys.hpp"
#include "broker/protection_settlement.hpp"
#include "broker/record_predicates.hpp"
#include "broker/request_fields.hpp"
#include "common/json_members.hpp"
#include "exchanges/market_data/json_members.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/record_order.hpp"
#include "ledger/records.hpp"
#include "scheduler/engine_requests.hpp"
#include "scheduler/feedback_deliveries.hpp"
#include "scheduler/instance_record.hpp"
#include "scheduler/runtime_journal.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr SessionWait kFillWait = 10s;
constexpr SessionWait kCancelWait = 10s;

Status deliver_fill(Ledger& ledger, const EngineCommandSender& session, json& instance, const json& fill) {
  const json trade_id = member_or_null(fill, "trade_id");
  DURU_TRY_ASSIGN(const bool delivered, is_delivered(ledger, Delivery::Fill, instance, trade_id));
  if (delivered) return {};
  DURU_TRY(append_runtime_journal(ledger, instance, json{{"fill", fill}, {"kind", "fill"}}));
  DURU_TRY(ask_session_fill(session, fill, kFillWait, "Duru fill feedback timed out"));
  return mark_delivered(ledger, Delivery::Fill, instance, trade_id);
}

// A dead entry goes to the session as "cancel", a dead close as "cancel_close": the one forgets the entry, the
// other withdraws the close it has outstanding, so that the strategy's next close is sent again.
Status deliver_cancellation(Ledger& ledger, const EngineCommandSender& session, json& instance, const json& order) {
  const json operation_id = member_or_null(order, "operation_id");
  DURU_TRY_ASSIGN(const bool delivered, is_delivered(ledger, Delivery::Cancellation, instance, operation_id));
  if (delivered) return {};
  DURU_TRY_ASSIGN(const std::string_view entry_text, require_text_field(order, "entry_id"));
  const std::string entry_id(entry_text);
  const bool close = member_text_equals(order, "action", "close");
  const CancelledOrder cancelled = close ? CancelledOrder::Close : CancelledOrder::Entry;
  DURU_TRY(append_runtime_journal(ledger, instance,
                                  json{{"entry_id", entry_id}, {"kind", close ? "cancel_close" : "cancel"}}));
  DURU_TRY(ask_session_cancel(session, entry_id, kCancelWait, "deadline has elapsed", cancelled));
  return mark_delivered(ledger, Delivery::Cancellation, instance, operation_id);
}

// Neither cancelled nor being cancelled: a leg of it dying unfilled is news.
bool is_watched(const json& protection) {
  const json requested = member_or_null(protection, "cancellation_requested");
  return !member_text_equals(protection, "status", "cancelled") && !(requested.is_boolean() && requested.get<bool>());
}

// A leg that ended unfilled. A leg proven absent before it ever stood at the venue, on a protection that may
// still place it, is not lost: bracket maintenance carries the protection on and places it.
bool has_dead_leg(const json& protection) {
  const bool placeable = may_place_missing_legs(protection);
  for (const std::string_view leg : kProtectionLegs) {
    if (!protection_leg_exists(protection, leg) || (placeable && is_missing_leg(protection, leg))) continue;
    const std::string status = leg_key(leg, "status");
    if (member_text_equals(protection, status, "rejected") || member_text_equals(protection, status, "cancelled")) {
      return true;
    }
  }
  return false;
}

bool has_entry_id(const json& order) {
  const json& entry_id = member_or_null(order, "entry_id");
  return entry_id.is_string() && !entry_id.get_ref<const std::string&>().empty();
}

// An entry, or a close naming the position's entry, that ended "rejected" or "cancelled". A close without an
// entry id names no position of the session, so there is nothing to hand over for it.
bool is_dead_order(const json& order) {
  if (!member_text_equals(order, "status", "rejected") && !member_text_equals(order, "status", "cancelled")) {
    return false;
  }
  return member_text_equals(order, "action", "open") ||
         (member_text_equals(order, "action", "close") && has_entry_id(order));
}

Status collect_order_feedback(const BrokerContext& broker, std::string_view instance_id,
                              CollectedFeedback& collected) {
  DURU_TRY_ASSIGN(std::vector<json> orders, list_unfinished_instance_orders(broker.ledger, instance_id));
  for (json& order : orders) {
    DURU_TRY_ASSIGN(std::vector<json> fills, reconcile_order(broker, order));
    DURU_TRY_ASSIGN(const std::string_view operation_id, require_text_field(order, "operation_id"));
    DURU_TRY(put_record(broker.ledger, "orders", std::string(operation_id), order));
    for (json& fill : fills) collected.fills.push_back(std::move(fill));
    if (is_settled_order_record(order)) collected.finished_orders.push_back(std::string(operation_id));
    if (is_dead_order(order)) collected.dead_orders.push_back(std::move(order));
  }
  return {};
}

// An instance being stopped: its protections are about to be cancelled, so a leg of them that died is no
// reason to stop the stop.
bool is_stopping(const json& instance) {
  return member_or_null(instance, "stop_requested") == true || member_text_equals(instance, "status", "stopping");
}

Status collect_protection_feedback(const BrokerContext& broker, std::string_view instance_id, bool stopping,
                                   CollectedFeedback& collected) {
  DURU_TRY_ASSIGN(std::vector<json> protections,
                  list_unfinished_instance_records(broker.ledger, "protections", std::string(instance_id)));
  for (json& protection : protections) {
    const bool watched = !stopping && is_watched(protection);
    DURU_TRY_ASSIGN(std::vector<json> fills, reconcile_protection(broker, protection));
    if (watched && fills.empty() && has_dead_leg(protection)) {
      return EngineError(
          "owned protection leg disappeared/cancelled/expired without execution; pause and restore protection "
          "manually");
    }
    if (!fills.empty() && !member_text_equals(protection, "status", "cancelled")) {
      DURU_TRY(cancel_protection(broker, protection));
    }
    for (json& fill : fills) collected.fills.push_back(std::move(fill));
    if (is_settled_protection_record(protection)) {
      DURU_TRY_ASSIGN(const std::string_view operation_id, require_text_field(protection, "operation_id"));
      collected.finished_protections.push_back(std::string(operation_id));
    }
  }
  return {};
}

}  // namespace

Status deliver_fill_feedback(const BrokerContext& broker, RuntimeRegistry& registry, json& instance) {
  DURU_TRY_ASSIGN(const std::string_view id_text, require_text_field(instance, "id"));
  const std::string id(id_text);
  CollectedFeedback collected;
  DURU_TRY(collect_order_feedback(broker, id, collected));
  DURU_TRY(collect_protection_feedback(broker, id, is_stopping(instance), collected));
  return deliver_collected_feedback(broker.ledger, registry, instance, std::move(collected));
}

Status deliver_collected_feedback(Ledger& ledger, RuntimeRegistry& registry, json& instance,
                                  CollectedFeedback collected) {
  std::stable_sort(collected.fills.begin(), collected.fills.end(), compare_fills_by_time);
  DURU_TRY_ASSIGN(const std::string_view id, require_text_field(instance, "id"));
  DURU_TRY_ASSIGN(const std::optional<EngineCommandSender> session, find_engine_sender(registry, id));
  if (!session) return {};
  for (const json& fill : collected.fills) DURU_TRY(deliver_fill(ledger, *session, instance, fill));
  for (const json& order : collected.dead_orders) DURU_TRY(deliver_cancellation(ledger, *session, instance, order));
  // Everything these settled records gave is now the session's: later passes need not read them again.
  for (const std::string& operation_id : collected.finished_orders) {
    DURU_TRY(mark_feedback_finished(ledger, FinishedRecord::Order, operation_id));
  }
  for (const std::string& operation_id : collected.finished_protections) {
    DURU_TRY(mark_feedback_finished(ledger, FinishedRecord::Protection, operation_id));
  }
  return {};
}

}  // namespace duru::trader

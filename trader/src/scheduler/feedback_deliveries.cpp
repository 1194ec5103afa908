// Marks of the fills and dead entries handed to an instance's session.
#include "scheduler/feedback_deliveries.hpp"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "broker/record_predicates.hpp"
#include "broker/request_fields.hpp"
#include "common/canonical_json.hpp"
#include "common/json_members.hpp"
#include "ledger/records.hpp"

namespace duru::trader {
namespace {

// The kind of the marks, which is also the name of the list a record written before them may hold.
const char* delivery_kind(Delivery delivery) {
  // These texts name both the ledger kind and the list inside the instance record, so changing one
  // would hide the marks already stored under it.
  return delivery == Delivery::Fill ? "delivered_fills" : "delivered_cancellations";
}

const char* key_name(Delivery delivery) { return delivery == Delivery::Fill ? "trade_id" : "operation_id"; }

// The instance id in front keeps the same key apart for two instances. Lookup and insertion both
// build the id here and must keep doing so, or a stored mark would not be found.
std::string mark_id(std::string_view instance_id, const nlohmann::json& key) {
  return std::string(instance_id) + ":" + canonical_json(key);
}

// A missing list, or a member that is not an array, simply means the key is not listed; the
// separate marks are then consulted.
bool in_stored_list(const nlohmann::json& instance, Delivery delivery, const nlohmann::json& key) {
  const nlohmann::json* list = find_member(instance, delivery_kind(delivery));
  return list != nullptr && list->is_array() && std::find(list->begin(), list->end(), key) != list->end();
}

}  // namespace

// Looks in the record's own list first, which spares a ledger read on a hit, then for a separate
// mark. Either one is enough to count as delivered.
Result<bool> is_delivered(Ledger& ledger, Delivery delivery, const nlohmann::json& instance,
                          const nlohmann::json& key) {
  DURU_TRY_ASSIGN(const std::string_view id, require_text_field(instance, "id"));
  if (in_stored_list(instance, delivery, key)) return true;
  DURU_TRY_ASSIGN(const std::optional<nlohmann::json> mark,
                  get_record(ledger, delivery_kind(delivery), mark_id(id, key)));
  return mark.has_value();
}

Status mark_delivered(Ledger& ledger, Delivery delivery, const nlohmann::json& instance, const nlohmann::json& key) {
  DURU_TRY_ASSIGN(const std::string_view id_text, require_text_field(instance, "id"));
  const std::string id(id_text);
  const nlohmann::json mark{{"instance_id", id}, {key_name(delivery), key}};
  // The instance record goes along as a companion of the mark, handing the ledger both in one call
  // instead of two separate writes.
  DURU_TRY_ASSIGN(const bool inserted, insert_records(ledger, delivery_kind(delivery), mark_id(id, key), mark,
                                                      {CompanionRecord{"instances", id, &instance}}));
  // When the mark was already there, the instance is put on its own, so a repeated delivery still
  // stores the state the caller passed.
  if (!inserted) return put_record(ledger, "instances", id, instance);
  return {};
}

// Success does not mean the flag was set: an absent record, an unsettled one and one already
// flagged all return without a write. Repeating the call is therefore harmless.
Status mark_feedback_finished(Ledger& ledger, FinishedRecord kind, const std::string& operation_id) {
  const bool order = kind == FinishedRecord::Order;
  const std::string kind_name = order ? "orders" : "protections";
  DURU_TRY_ASSIGN(std::optional<nlohmann::json> stored, get_record(ledger, kind_name, operation_id));
  if (!stored) return {};
  // Each kind has its own test of being settled. An unsettled record stays unflagged, and a later
  // call can flag it once it has settled.
  if (!(order ? is_settled_order_record(*stored) : is_settled_protection_record(*stored))) return {};
  const nlohmann::json* marked = find_member(*stored, "feedback_delivered");
  // Only the boolean true counts as flagged; another value is overwritten below.
  if (marked != nullptr && *marked == true) return {};
  (*stored)["feedback_delivered"] = true;
  return put_record(ledger, kind_name, operation_id, *stored);
}

}  // namespace duru::trader

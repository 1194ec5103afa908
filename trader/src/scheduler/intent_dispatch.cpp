// Intent dispatch.
#include "scheduler/intent_dispatch.hpp"

#include <cmath>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "broker/protection_settlement.hpp"
#include "broker/request_fields.hpp"
#include "exchanges/market_data/json_members.hpp"
#include "ledger/instance_ledger_summary.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/records.hpp"
#include "scheduler/fill_feedback.hpp"
#include "scheduler/instance_bracket.hpp"
#include "scheduler/instance_close.hpp"
#include "scheduler/instance_entry.hpp"
#include "scheduler/instance_record.hpp"
#include "scheduler/intent_json.hpp"
#include "support/number_text.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;

// The close acts unless it names an entry other than the one the position was entered under.
Status dispatch_close(const BrokerContext& broker, const json& instance, const json& intent,
                      const std::string& operation_id, const Candle& bar) {
  // The bar's close is converted first because the summary is drawn up against that price; a close
  // no decimal can hold ends the dispatch before the position is looked at.
  DURU_TRY_ASSIGN(const Decimal close, decimal_from_bar_price(bar.close));
  DURU_TRY_ASSIGN(const json summary, summarize_instance_ledger(broker.ledger, instance, close));
  const json& entry_id = member_or_null(member_or_null(intent, "body"), "entry_id");
  // A null or missing "entry_id" skips this test and closes whatever position there is. A text
  // that differs from the summary's returns success, not an error, so the intents after this one
  // still run.
  if (entry_id.is_string() && !member_text_equals(summary, "entry_id", entry_id.get_ref<const std::string&>())) {
    return {};
  }
  DURU_TRY(close_instance_position(broker, operation_id, instance, summary));
  return {};
}

// True when the record's member is the intent's "duru_id" text.
bool names_duru_id(const json& record, std::string_view key, const json& duru_id) {
  // An id that is not text matches nothing, not even a record whose own member is null, so a
  // cancel without a usable id leaves orders and bracket alone.
  return duru_id.is_string() && member_text_equals(record, key, duru_id.get_ref<const std::string&>());
}

// The bracket and a parked entry are dropped and the instance's open protections cancelled; what the venue
// made of each cancellation is left to reconciliation.
Status clear_bracket(const BrokerContext& broker, json& instance) {
  instance["bracket"] = nullptr;
  instance["pending_entry"] = nullptr;
  // Saved ahead of the cancellations, so if one of them fails the stored record already has no
  // bracket and no parked entry.
  DURU_TRY(save_instance(broker.ledger, instance));
  // The list covers the whole ledger's unsettled protections; the filter below narrows it to this
  // instance's, and without it other instances would lose theirs.
  DURU_TRY_ASSIGN(const std::vector<json> protections, list_unsettled_records(broker.ledger, "protections"));
  for (json protection : filter_owned_open_records(protections, instance)) {
    DURU_TRY(cancel_protection(broker, protection));
  }
  return {};
}

// Orders go first and the bracket last, so a cancellation that fails returns early with "bracket"
// and "pending_entry" as they were.
Status dispatch_cancel(const BrokerContext& broker, json& instance, const json& intent, bool everything) {
  DURU_TRY_ASSIGN(const std::string_view id, require_text_field(instance, "id"));
  DURU_TRY_ASSIGN(const std::vector<json> orders, list_unfinished_instance_orders(broker.ledger, id));
  const json& duru_id = member_or_null(intent, "duru_id");
  for (const json& order : orders) {
    // With `everything` the id is not consulted. Otherwise a cancel for "L" passes over an order
    // whose "entry_id" is "S", and final orders are skipped in both cases.
    if (is_final_order(order) || !(everything || names_duru_id(order, "entry_id", duru_id))) continue;
    DURU_TRY(cancel_instance_order(broker, order));
  }
  // The bracket is matched by its own "duru_id", not by the entry it protects: cancelling "L"
  // leaves a bracket stored under "X" in place, and the parked entry with it.
  if (everything || names_duru_id(member_or_null(instance, "bracket"), "duru_id", duru_id)) {
    return clear_bracket(broker, instance);
  }
  return {};
}

Status act_on_intent(const BrokerContext& broker, json& instance, const json& intent,
                     const std::string& activation_id, const std::string& intent_id, const Candle& bar) {
  const json& kind = member_or_null(member_or_null(intent, "body"), "kind");
  // A kind that is missing or not text becomes the empty name, which matches no branch and ends in
  // the error at the bottom.
  const std::string_view name = kind.is_string() ? std::string_view(kind.get_ref<const std::string&>()) : "";
  if (name == "entry") {
    DURU_TRY_ASSIGN(const Decimal close, decimal_from_bar_price(bar.close));
    return enter_signal(broker, instance, close, intent);
  }
  // The operation id is built from the two ids alone, so the same intent of the same activation
  // gives the same id again: "a1" and "i3" give "close-a1-i3".
  if (name == "close") return dispatch_close(broker, instance, intent, "close-" + activation_id + "-" + intent_id, bar);
  if (name == "bracket") {
    // The intent replaces any earlier bracket and is saved; no order is placed here. Acting on the
    // stored bracket belongs to the instance step.
    instance["bracket"] = intent;
    return save_instance(broker.ledger, instance);
  }
  if (name == "cancel") return dispatch_cancel(broker, instance, intent, false);
  if (name == "cancel_all") return dispatch_cancel(broker, instance, intent, true);
  return EngineError("unsupported intent kind");
}

}  // namespace

Status dispatch_intent_records(const BrokerContext& broker, RuntimeRegistry& registry, json& instance,
                               const Candle& bar, const std::vector<json>& intents) {
  for (const json& intent : intents) {
    DURU_TRY_ASSIGN(const std::string_view activation_text, require_text_field(instance, "activation_id"));
    DURU_TRY_ASSIGN(const std::string_view intent_text, require_text_field(intent, "intent_id"));
    // Owned copies, because the views point into the JSON, and `instance` is handed on to calls
    // that may change it before the ids are last used.
    const std::string activation_id(activation_text);
    const std::string intent_id(intent_text);
    // Recorded before anything is done about it, so an intent whose action fails, or is cut short,
    // still leaves a "prepared" record in the ledger.
    DURU_TRY(put_record(broker.ledger, "intents", intent_record_id(activation_id, intent_id),
                        intent_record(member_or_null(instance, "id"), intent)));
    DURU_TRY(act_on_intent(broker, instance, intent, activation_id, intent_id, bar));
    // Reached only when the action succeeded; after a failure the fills are not handed back by
    // this loop.
    DURU_TRY(deliver_fill_feedback(broker, registry, instance));
  }
  return {};
}

Status dispatch_intents(const BrokerContext& broker, RuntimeRegistry& registry, json& instance, const Candle& bar,
                        const std::vector<LiveIntent>& intents) {
  // All intents are converted before the first is dispatched, so both entry points share one loop
  // over JSON.
  std::vector<json> records;
  records.reserve(intents.size());
  for (const LiveIntent& intent : intents) records.push_back(intent_to_json(intent));
  return dispatch_intent_records(broker, registry, instance, bar, records);
}

Result<Decimal> decimal_from_bar_price(double price) {
  if (!std::isfinite(price)) return EngineError("bar price range");
  // Parsing the shortest text keeps the price as quoted: the double nearest 0.1 is slightly above
  // it, and its full binary expansion would carry those stray digits into order prices. The
  // parser's own error is replaced by the range message.
  Result<Decimal> exact = Decimal::parse(shortest_decimal_text(price));
  if (!exact) return EngineError("bar price range");
  return *exact;
}

}  // namespace duru::trader

// Reconciling an instance's orders and protections and handing the fills and dead entries to its session.
#include "scheduler/fill_feedback.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "broker/request_fields.hpp"
#include "common/json_members.hpp"
#include "ledger/record_order.hpp"
#include "scheduler/engine_requests.hpp"
#include "scheduler/instance_record.hpp"
#include "scheduler/runtime_journal.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr SessionWait kFillWait = 10s;
constexpr SessionWait kCancelWait = 10s;

// The member's value, null when it is missing.
json member_or_null(const json& object, const char* key) {
  const json* member = find_member(object, key);
  return member != nullptr ? *member : json(nullptr);
}

// True when the instance's list `key` is an array holding `value`.
bool is_listed(const json& instance, const char* key, const json& value) {
  const json* list = find_member(instance, key);
  return list != nullptr && list->is_array() && std::find(list->begin(), list->end(), value) != list->end();
}

// The list `key` as it is (an empty one when it is not an array) followed by `value`.
void append_listed(json& instance, const char* key, json value) {
  const json* list = find_member(instance, key);
  json grown = list != nullptr && list->is_array() ? *list : json::array();
  grown.push_back(std::move(value));
  instance[key] = std::move(grown);
}

Status deliver_fill(Ledger& ledger, const EngineCommandSender& session, json& instance, const json& fill) {
  const json trade_id = member_or_null(fill, "trade_id");
  if (is_listed(instance, "delivered_fills", trade_id)) return {};
  DURU_TRY(append_runtime_journal(ledger, instance, json{{"fill", fill}, {"kind", "fill"}}));
  DURU_TRY(ask_session_fill(session, fill, kFillWait, "Duru fill feedback timed out"));
  append_listed(instance, "delivered_fills", trade_id);
  return save_instance(ledger, instance);
}

Status deliver_cancellation(Ledger& ledger, const EngineCommandSender& session, json& instance, const json& order) {
  const json operation_id = member_or_null(order, "operation_id");
  if (is_listed(instance, "delivered_cancellations", operation_id)) return {};
  DURU_TRY_ASSIGN(const std::string_view entry_text, require_text_field(order, "entry_id"));
  const std::string entry_id(entry_text);
  DURU_TRY(append_runtime_journal(ledger, instance, json{{"entry_id", entry_id}, {"kind", "cancel"}}));
  DURU_TRY(ask_session_cancel(session, entry_id, kCancelWait, "deadline has elapsed"));
  append_listed(instance, "delivered_cancellations", operation_id);
  return save_instance(ledger, instance);
}

}  // namespace

Status deliver_collected_feedback(Ledger& ledger, RuntimeRegistry& registry, json& instance,
                                  CollectedFeedback collected) {
  std::stable_sort(collected.fills.begin(), collected.fills.end(), compare_fills_by_time);
  DURU_TRY_ASSIGN(const std::string_view id, require_text_field(instance, "id"));
  DURU_TRY_ASSIGN(const std::optional<EngineCommandSender> session, find_engine_sender(registry, id));
  if (!session) return {};
  for (const json& fill : collected.fills) DURU_TRY(deliver_fill(ledger, *session, instance, fill));
  for (const json& order : collected.dead_entries) DURU_TRY(deliver_cancellation(ledger, *session, instance, order));
  return {};
}

}  // namespace duru::trader

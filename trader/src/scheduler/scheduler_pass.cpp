// The scheduler pass: stops first, then due steps, then standalone reconciliation.
#include "scheduler/scheduler_pass.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "broker/flat_position_protections.hpp"
#include "broker/request_fields.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_integers.hpp"
#include "common/json_members.hpp"
#include "ledger/instance_ledger_summary.hpp"
#include "ledger/ledger.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/record_order.hpp"
#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"
#include "scheduler/instance_activation.hpp"
#include "scheduler/instance_bracket.hpp"
#include "scheduler/instance_record.hpp"
#include "scheduler/instance_step.hpp"
#include "scheduler/schedule_times.hpp"

namespace duru::trader {
namespace {

using json = nlohmann::json;

constexpr std::int64_t kPollAfterSuccess = 5'000;
constexpr std::int64_t kPollAfterFailure = 30'000;

bool belongs_to_no_instance(const json& record) {
  const json* owner = find_member(record, "instance_id");
  return owner == nullptr || owner->is_null();
}

bool is_stopping(const json& instance) {
  const json* requested = find_member(instance, "stop_requested");
  return member_text_equals(instance, "status", "stopping") || (requested != nullptr && *requested == true);
}

// The next closing order's number: one more than the stored count, 1 without one. A count at the end of the
// range has no next number: wrapping round would reuse an operation id.
Result<std::uint64_t> next_stop_sequence(const json& instance) {
  const json* stored = find_member(instance, "stop_sequence");
  const std::optional<std::uint64_t> count = stored != nullptr ? json_count(*stored) : std::nullopt;
  if (!count) return std::uint64_t{1};
  std::uint64_t next = 0;
  if (__builtin_add_overflow(*count, std::uint64_t{1}, &next)) return EngineError("stop sequence overflow");
  return next;
}

// The session of a stopped instance is ended; the registry's lock is held only to take its sender out.
Status stop_registered_session(RuntimeRegistry& registry, const std::string& id) {
  DURU_TRY_ASSIGN(const std::optional<EngineCommandSender> sender, registry.remove(id));
  if (sender) send_stop_command(*sender);
  return {};
}

// The end of a stop: the instance is stopped, its session ended and its symbol free. Its figures are its fills'
// as they stand now, the stop's own close among them, valued at `mark`.
Status finish_stop(const SchedulerContext& context, json& instance, const std::string& instance_id,
                   const Decimal& mark) {
  DURU_TRY_ASSIGN(const json summary, summarize_instance_ledger(context.ledger, instance, mark));
  store_summary_figures(instance, summary);
  instance["status"] = "stopped";
  instance["stop_requested"] = false;
  instance["position_quantity"] = "0";
  instance["error"] = nullptr;
  DURU_TRY(save_instance(context.ledger, instance));
  DURU_TRY(stop_registered_session(context.registry, instance_id));
  return release_symbol_locks(context.ledger, instance_id);
}

Status record_failed_stop(const SchedulerContext& context, json& instance, const EngineError& failure) {
  instance["status"] = "needs_attention";
  instance["stop_requested"] = true;
  instance["error"] = failure.message();
  return save_instance(context.ledger, instance);
}

// A failed step pauses the instance; its next poll is delayed and the pause is announced.
Status pause_after_failed_step(const SchedulerContext& context, json& instance, const EngineError& failure,
                               std::int64_t now_ms) {
  instance["status"] = "paused";
  instance["error"] = failure.message();
  instance["pending_entry"] = nullptr;
  instance["next_poll_ms"] = time_after_or_end(now_ms, kPollAfterFailure);
  DURU_TRY(save_instance(context.ledger, instance));
  (void)context.operations.cancel_instance_entry(instance);
  DURU_TRY(append_event(context.ledger, "instance.paused",
                        json{{"id", instance.value("id", json())}, {"reason", instance.value("error", json())}}));
  return {};
}

Status step_when_due(const SchedulerContext& context, json& instance) {
  const std::int64_t now_ms = context.wall_clock_ms();
  if (!is_poll_due(instance, now_ms)) return {};
  instance["next_poll_ms"] = time_after_or_end(now_ms, kPollAfterSuccess);
  DURU_TRY(save_instance(context.ledger, instance));
  const Status stepped = run_instance_step(context, instance, now_ms);
  if (!stepped) return pause_after_failed_step(context, instance, stepped.error(), now_ms);
  return {};
}

// The account of a listed record. A stored record's "account_id" never changes, so the listed copy names the
// same account as the record re-read under its lock; one without a text account shares the lock of "".
std::string account_of(const json& listed) {
  const json* account = find_member(listed, "account_id");
  return account != nullptr && account->is_string() ? account->get<std::string>() : std::string();
}

// Runs `handle` on each record under the lock of its account, in the given order for every record whose
// account's lock is free, then, waiting for their locks in the same order, for the records whose account was
// busy: an account whose writer waits on its venue holds up the records of the other accounts not at all. The
// first failure of `handle` ends the walk.
template <class Handle>
Status for_each_under_account_lock(const SchedulerContext& context, const std::vector<json>& records, Handle handle) {
  std::vector<const json*> busy;
  for (const json& record : records) {
    const AccountLocks::Hold hold = context.account_locks.try_acquire(account_of(record));
    if (!hold.holds()) {
      busy.push_back(&record);
      continue;
    }
    DURU_TRY(handle(record));
  }
  for (const json* record : busy) {
    const AccountLocks::Hold hold = context.account_locks.acquire_blocking(account_of(*record));
    DURU_TRY(handle(*record));
  }
  return {};
}

// Under the lock of the instance's account.
Status handle_instance(const SchedulerContext& context, const json& listed) {
  DURU_TRY_ASSIGN(const std::string_view id, require_text_field(listed, "id"));
  DURU_TRY_ASSIGN(std::optional<json> current, get_record(context.ledger, "instances", std::string(id)));
  if (!current) return EngineError("instance disappeared");
  json& instance = *current;
  if (is_stopping(instance)) {
    const Status stopped = advance_stop(context, instance);
    if (!stopped) return record_failed_stop(context, instance, stopped.error());
    return {};
  }
  if (member_text_equals(instance, "status", "running") || member_text_equals(instance, "status", "paused") ||
      member_text_equals(instance, "status", "recovery_required")) {
    return step_when_due(context, instance);
  }
  return {};
}

// Listed records of one kind: each due one re-read and reconciled under the lock of its account, its next poll
// set by the outcome, which is otherwise dropped.
template <class IsDue, class Reconcile>
Status reconcile_standalone(const SchedulerContext& context, std::vector<json> listed, const std::string& kind,
                            std::string_view gone, std::int64_t now_ms, IsDue is_due, Reconcile reconcile) {
  std::erase_if(listed, [&](const json& record) { return !is_due(now_ms, record); });
  return for_each_under_account_lock(context, listed, [&](const json& record) -> Status {
    DURU_TRY_ASSIGN(const std::string_view operation_id, require_text_field(record, "operation_id"));
    DURU_TRY_ASSIGN(std::optional<json> current, get_record(context.ledger, kind, std::string(operation_id)));
    if (!current) return EngineError(std::string(gone));
    const Status reconciled = reconcile(*current);
    (*current)["next_poll_ms"] = time_after_or_end(now_ms, reconciled ? kPollAfterSuccess : kPollAfterFailure);
    DURU_TRY(put_record(context.ledger, kind, std::string(operation_id), *current));
    return {};
  });
}

}  // namespace

bool is_due_standalone_order(std::int64_t now_ms, const json& order) {
  return belongs_to_no_instance(order) && !is_final_order(order) && is_poll_due(order, now_ms);
}

bool is_due_standalone_protection(std::int64_t now_ms, const json& protection) {
  return belongs_to_no_instance(protection) && !member_text_equals(protection, "status", "cancelled") &&
         is_poll_due(protection, now_ms);
}

bool is_due_owed_close(std::int64_t now_ms, const json& close) {
  const json* owed = find_member(close, kProtectionCancelsOwedKey);
  return owed != nullptr && *owed == true && is_final_order(close) && is_poll_due(close, now_ms);
}

Status advance_stop(const SchedulerContext& context, json& instance) {
  SchedulerOperations& operations = context.operations;
  DURU_TRY(operations.cancel_instance_entry(instance));
  DURU_TRY(operations.deliver_fill_feedback(instance));
  DURU_TRY_ASSIGN(const std::string_view id, require_text_field(instance, "id"));
  const std::string instance_id(id);
  DURU_TRY_ASSIGN(const std::vector<json> orders, list_unfinished_instance_orders(context.ledger, instance_id));
  if (!entry_orders_final(orders)) return EngineError("entry cancellation not yet confirmed");

  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(instance, "account_id"));
  DURU_TRY_ASSIGN(const std::string_view symbol, require_text_field(instance, "symbol"));
  DURU_TRY_ASSIGN(const Market market, read_market_field(instance));
  DURU_TRY_ASSIGN(const Decimal mark,
                  operations.fetch_ticker_price(std::string(account_id), std::string(symbol), market));
  DURU_TRY_ASSIGN(const json summary, summarize_instance_ledger(context.ledger, instance, mark));
  DURU_TRY_ASSIGN(const Decimal position, require_decimal_field(summary, "quantity"));
  DURU_TRY_ASSIGN(const std::vector<json> protections, list_unsettled_records(context.ledger, "protections"));
  std::vector<json> open_protections = filter_owned_open_records(protections, instance);
  // With no inventory, order or protection of its own left, there is nothing the take-over check could guard:
  // what else the account holds on the symbol is not the instance's, and must not keep it from stopping.
  if (position.is_zero() && std::all_of(orders.begin(), orders.end(), is_final_order) && open_protections.empty()) {
    return finish_stop(context, instance, instance_id, mark);
  }
  DURU_TRY(operations.check_account_takeover(instance, summary));
  DURU_TRY_ASSIGN(const std::vector<json> settled, list_unfinished_instance_orders(context.ledger, instance_id));
  const bool close_pending = close_order_pending(settled);

  if (!position.is_zero()) {
    if (!close_pending) {
      DURU_TRY_ASSIGN(const std::uint64_t sequence, next_stop_sequence(instance));
      instance["stop_sequence"] = sequence;
      DURU_TRY(save_instance(context.ledger, instance));
      DURU_TRY(operations.close_instance_position("stop-" + instance_id + "-" + std::to_string(sequence), instance,
                                                  summary));
      DURU_TRY(operations.deliver_fill_feedback(instance));
    }
    // The stop goes on: whatever error the instance showed before belonged to the state it has left.
    instance["status"] = "stopping";
    instance["error"] = nullptr;
    return save_instance(context.ledger, instance);
  }

  if (close_pending) return EngineError("close order state remains unresolved");
  for (json& protection : open_protections) {
    DURU_TRY(operations.cancel_protection(protection));
    if (!member_text_equals(protection, "status", "cancelled")) {
      return EngineError("protection cancellation not confirmed");
    }
  }
  return finish_stop(context, instance, instance_id, mark);
}

Status run_scheduler_pass(const SchedulerContext& context) {
  DURU_TRY(context.ledger.fault_point("scheduler.pass"));
  DURU_TRY_ASSIGN(std::vector<json> instances, list_records(context.ledger, "instances"));
  std::stable_sort(instances.begin(), instances.end(), compare_instances_by_stop_state);
  // One instance's failure ends its own handling only; the pass reports the first one at its end.
  std::optional<EngineError> failure;
  (void)for_each_under_account_lock(context, instances, [&](const json& listed) -> Status {
    Status handled = handle_instance(context, listed);
    if (!handled && !failure) failure = std::move(handled).error();
    return {};
  });

  // Only unsettled records can be due, so only they are read; a close that owes cancels is due once settled.
  const std::int64_t now_ms = context.wall_clock_ms();
  DURU_TRY_ASSIGN(const std::vector<json> orders, list_unsettled_records(context.ledger, "orders"));
  DURU_TRY(reconcile_standalone(context, orders, "orders", "order disappeared", now_ms, is_due_standalone_order,
                                [&context](json& order) { return context.operations.reconcile_order(order); }));
  DURU_TRY_ASSIGN(const std::vector<json> protections, list_unsettled_records(context.ledger, "protections"));
  DURU_TRY(reconcile_standalone(
      context, protections, "protections", "protection disappeared", now_ms, is_due_standalone_protection,
      [&context](json& protection) { return context.operations.reconcile_protection(protection); }));
  DURU_TRY_ASSIGN(const std::vector<json> owing, list_orders_owing_protection_cancels(context.ledger));
  DURU_TRY(reconcile_standalone(
      context, owing, "orders", "order disappeared", now_ms, is_due_owed_close,
      [&context](json& close) { return context.operations.settle_owed_protection_cancels(close); }));
  if (failure) return *failure;
  return {};
}

}  // namespace duru::trader

// Instance control and the start path.
#include "service/instance_control.hpp"


#include <nlohmann/json.hpp>

#include "broker/request_fields.hpp"
#include "common/engine_digest.hpp"
#include "common/json_members.hpp"
#include "deployments/frozen_deployment_check.hpp"
#include "exchanges/market_data/candle_timeframes.hpp"
#include "ledger/enabled_account.hpp"
#include "ledger/record_filters.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"
#include "scheduler/instance_activation.hpp"
#include "scheduler/instance_precheck.hpp"
#include "scheduler/instance_record.hpp"
#include "scheduler/scheduler_pass.hpp"
#include "service/service_state.hpp"

namespace duru::trader {
namespace {

using json = nlohmann::json;

// Carries out a person's start, pause, resume or stop on one stored instance. `control_instance`
// loads the record, checks that its status admits the action, and passes it by reference to a
// helper that changes and saves it, so the record answered at the end is the one the helper left.
// The ledger record is the shared state: pause and stop save their decision before they act on it,
// and start saves "starting" before it activates. A stop is remembered by its own flag besides the
// status, and only a JSON `true` counts as set.
bool stop_requested(const json& instance) {
  const json* requested = find_member(instance, "stop_requested");
  return requested != nullptr && *requested == true;
}

bool status_is(const json& instance, std::string_view status) { return member_text_equals(instance, "status", status); }

// Refuses on the flag as well as on the status, because a stop whose step failed reads
// "needs_attention" while still being requested. Paused is stored before the entry is cancelled,
// so a failed cancel returns its error but leaves the instance paused in the ledger.
Status pause_instance(ServiceState& state, SchedulerOperations& operations, json& instance) {
  if (stop_requested(instance) || status_is(instance, "stopping")) {
    return EngineError("a confirmed stop cannot be disarmed by pause");
  }
  if (status_is(instance, "stopped") || status_is(instance, "draft")) return EngineError("instance is not active");
  instance["status"] = "paused";
  instance["pending_entry"] = nullptr;
  DURU_TRY(save_instance(*state.ledger, instance));
  DURU_TRY(operations.cancel_instance_entry(instance));
  return operations.deliver_fill_feedback(instance);
}

// A failed stop step is the instance's state, not the request's failure: the stop stays requested and the
// scheduler pass retries it.
Status stop_instance(ServiceState& state, SchedulerOperations& operations, json& instance) {
  instance["status"] = "stopping";
  instance["stop_requested"] = true;
  instance["pending_entry"] = nullptr;
  instance["error"] = nullptr;
  // Saved before the first stop step, so the request survives even if that step fails or the
  // process ends during it.
  DURU_TRY(save_instance(*state.ledger, instance));
  const Status advanced = advance_stop(service_scheduler_context(state, operations), instance);
  if (advanced) return {};
  // Only the status gives way here; `stop_requested` stays true, which keeps pause and resume
  // refused.
  instance["status"] = "needs_attention";
  instance["error"] = advanced.error().message();
  return save_instance(*state.ledger, instance);
}

// Looks at the status alone. A "needs_attention" left by a failed stop passes here and is turned
// away by the flag check in `start_instance`.
bool is_resumable(const json& instance) {
  return status_is(instance, "paused") || status_is(instance, "needs_attention") ||
         status_is(instance, "recovery_required");
}

}  // namespace

SchedulerContext service_scheduler_context(ServiceState& state, SchedulerOperations& operations) {
  return SchedulerContext{*state.ledger, state.broker, state.runtime_registry, state.account_locks, operations,
                          system_wall_clock_ms};
}

Status start_instance(ServiceState& state, SchedulerOperations& operations, json& instance, bool resume) {
  Ledger& ledger = *state.ledger;
  DURU_TRY(verify_frozen_deployment(ledger, instance));
  DURU_TRY(precheck_instance(state.broker, instance));
  // Checked again because the precheck comes between: a deployment that stopped matching meanwhile
  // must not be activated.
  DURU_TRY(verify_frozen_deployment(ledger, instance));
  const json* engine = find_member(instance, "engine_version");
  // The type is tested before `get_ref`, which throws when the value is not a string.
  if (engine == nullptr || !engine->is_string() || engine->get_ref<const std::string&>() != get_engine_digest()) {
    return EngineError(
        "engine changed; clone the frozen configuration into a new instance after reconciling/stopping this one");
  }
  DURU_TRY_ASSIGN(const std::string_view id, require_text_field(instance, "id"));
  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(instance, "account_id"));
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(ledger, std::string(account_id)));
  // Covers "resume" after a failed stop; without it the "starting" stored below would replace the
  // status of an instance still being stopped.
  if (stop_requested(instance)) {
    return EngineError("a prior stop remains unresolved; confirm stop again, do not authorize new entries");
  }
  DURU_TRY_ASSIGN(const std::string_view symbol, require_text_field(instance, "symbol"));
  DURU_TRY_ASSIGN(const std::string_view timeframe, require_text_field(instance, "timeframe"));
  DURU_TRY_ASSIGN(const std::int64_t seconds, fixed_timeframe_to_seconds(timeframe));
  // Holds its own copies of the texts. The timeframe is widened before it is multiplied, so 300
  // seconds becomes 300000 in 64-bit arithmetic.
  const ActivationTarget target{std::string(id),
                                loaded.account.id,
                                loaded.account.exchange,
                                loaded.account.environment,
                                std::string(symbol),
                                resume,
                                static_cast<std::uint64_t>(seconds) * 1000};
  // Last of the refusals that leave the stored record as it was; from here on a failure may find
  // "starting" already saved.
  DURU_TRY(acquire_symbol_lock(ledger, target.account_id, std::string(instance_market(instance)), target.symbol,
                               target.instance_id));

  instance["status"] = "starting";
  DURU_TRY(save_instance(ledger, instance));
  const Status activated =
      activate_instance(service_scheduler_context(state, operations), state.session_threads, instance, target);
  if (!activated) {
    // This status is one `is_resumable` accepts, so "resume" can run the whole path again. If
    // saving it fails, that error is returned in place of the activation's.
    instance["status"] = "recovery_required";
    instance["error"] = activated.error().message();
    DURU_TRY(save_instance(ledger, instance));
    return activated;
  }
  DURU_TRY(append_event(ledger, "instance.started",
                        json{{"environment", target.environment}, {"id", target.instance_id}}));
  return {};
}

Result<json> control_instance(ServiceState& state, SchedulerOperations& operations, const std::string& id,
                              std::string_view action) {
  DURU_TRY_ASSIGN(std::optional<json> stored, get_record(*state.ledger, "instances", id));
  if (!stored) return EngineError("instance not found");
  json& instance = *stored;
  if (action == "start") {
    // Only a draft may start, so an instance that has run goes through "resume" and its check of
    // the status.
    if (!status_is(instance, "draft")) {
      return EngineError("use resume for paused/recovering instances; stopped configurations require a new instance");
    }
    DURU_TRY(start_instance(state, operations, instance, false));
  } else if (action == "pause") {
    DURU_TRY(pause_instance(state, operations, instance));
  } else if (action == "resume") {
    if (!is_resumable(instance)) return EngineError("instance is not resumable");
    DURU_TRY(start_instance(state, operations, instance, true));
  } else if (action == "stop") {
    // A draft is closed by its status alone, with no stop sequence and no stop flag.
    if (status_is(instance, "draft")) {
      instance["status"] = "stopped";
      DURU_TRY(save_instance(*state.ledger, instance));
      return instance;
    }
    DURU_TRY(stop_instance(state, operations, instance));
  } else {
    return EngineError("unknown action");
  }
  // Read after the action, so the event tells the outcome: a stop whose step failed is logged as
  // "needs_attention", not "stopping".
  const json* status = find_member(instance, "status");
  DURU_TRY(append_event(*state.ledger, "instance.control",
                        json{{"action", action}, {"id", id}, {"status", status != nullptr ? *status : json(nullptr)}}));
  return instance;
}

}  // namespace duru::trader

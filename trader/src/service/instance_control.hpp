// Instance control: the one way a person changes what a strategy instance does, "start", "pause", "resume" or
// "stop".
//
// Starting and resuming share one path that proves the instance may run here (its frozen deployment, a fresh
// precheck, this engine build, its enabled account, no unresolved stop), takes its (account, market, symbol)
// lock, stores "starting" and activates it. A failed activation parks the instance in "recovery_required" with
// the reason and keeps the lock: whatever the exchange holds for it stays owned until a person resumes or stops
// it. A stop runs the scheduler's own stop sequence at once; what it cannot finish in this request the pass
// finishes, and a failed step is recorded in the instance rather than answered as an error, because the stop
// stays requested either way. Callers hold the instance's account's lock for the whole call.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "scheduler/scheduler_context.hpp"
#include "support/error.hpp"

namespace duru::trader {

struct ServiceState;

// The scheduler context over the service state with `operations` and the wall clock.
SchedulerContext service_scheduler_context(ServiceState& state, SchedulerOperations& operations);

// Applies `action` to the stored instance `id` and answers the record after it. Fails with "instance not found",
// "unknown action" (words compare exactly), "use resume for paused/recovering instances; stopped configurations
// require a new instance", "a confirmed stop cannot be disarmed by pause", "instance is not active", "instance is
// not resumable", and the errors of the start path and of the operations called. On success the event
// "instance.control" {"action", "id", "status"} is appended; a draft's stop answers "stopped" with no event.
Result<nlohmann::json> control_instance(ServiceState& state, SchedulerOperations& operations, const std::string& id,
                                        std::string_view action);

// The start path of "start" (resume false) and "resume": the frozen deployment, the precheck, the frozen
// deployment again, the engine build ("engine changed; clone the frozen configuration into a new instance after
// reconciling/stopping this one"), "id" and "account_id" with the enabled account, an unresolved stop ("a prior
// stop remains unresolved; confirm stop again, do not authorize new entries"), "symbol" and "timeframe", the
// symbol lock; then "starting" is stored and the instance activated. A failed activation stores
// "recovery_required" with its message and returns it; a successful one appends "instance.started" {"environment",
// "id"}. Nothing is written before the lock is taken.
Status start_instance(ServiceState& state, SchedulerOperations& operations, nlohmann::json& instance, bool resume);

}  // namespace duru::trader

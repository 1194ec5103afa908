// The deployment preparation route.
#include "service/deployment_routes.hpp"


#include <nlohmann/json.hpp>

#include "broker/request_fields.hpp"
#include "common/json_equality.hpp"
#include "common/json_members.hpp"
#include "deployments/deployment_description.hpp"
#include "deployments/deployment_fields.hpp"
#include "deployments/deployment_preparation.hpp"
#include "deployments/frozen_deployment_check.hpp"
#include "ledger/record_filters.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "ledger/records.hpp"
#include "service/confirmations.hpp"
#include "service/instance_control.hpp"
#include "service/service_state.hpp"

namespace duru::trader {

namespace {

using json = nlohmann::json;

// Only the JSON boolean true counts: a missing member, the number 1 or the text "true" gives
// false.
bool is_true(const json& record, const char* key) {
  const json* value = find_member(record, key);
  return value != nullptr && *value == true;
}

// The deployment is still as prepared and its instance untouched: only then may a start be authorised. Gives
// the instance id.
Result<std::string> startable_instance(Ledger& ledger, const json& deployment) {
  const json* precheck = find_member(deployment, "precheck");
  // The null test must stay ahead of `is_true`, which takes the precheck by reference.
  if (!member_text_equals(deployment, "status", "prepared") || precheck == nullptr ||
      !is_true(*precheck, "success")) {
    return EngineError("deployment precheck did not succeed");
  }
  DURU_TRY_ASSIGN(const std::string_view instance_id, require_text_field(deployment, "instance_id"));
  DURU_TRY_ASSIGN(std::optional<json> instance, get_record(ledger, "instances", std::string(instance_id)));
  if (!instance) return EngineError("deployment instance missing");
  // Checked before the status, so an instance that fails the frozen check gets that refusal even
  // when it is no longer a draft.
  DURU_TRY(verify_frozen_deployment(ledger, *instance));
  if (!member_text_equals(*instance, "status", "draft")) {
    return EngineError("deployment already activated; query state instead of starting again");
  }
  // An owned copy, because the caller goes on to change the deployment record after this returns.
  return std::string(instance_id);
}

// A failed instance start is the deployment's state: stored on it and, when the instance has no error of its
// own, on the instance too.
Status record_failed_start(Ledger& ledger, const std::string& deployment_id, json& deployment,
                           const std::string& instance_id, const std::string& message) {
  // The deployment is stored first, so its failure stays on record even when the instance cannot
  // be read or is gone.
  deployment["error"] = message;
  deployment["status"] = "failed";
  DURU_TRY(put_record(ledger, "deployments", deployment_id, deployment));
  DURU_TRY_ASSIGN(std::optional<json> instance, get_record(ledger, "instances", instance_id));
  if (!instance) return {};
  const json* error = find_member(*instance, "error");
  // An error already on the instance is kept; a null one counts as none and is replaced.
  if (error != nullptr && !error->is_null()) return {};
  (*instance)["error"] = message;
  return put_record(ledger, "instances", instance_id, *instance);
}

}  // namespace

Result<json> start_deployment_route(ServiceState& state, const std::string& deployment_id, const json& body) {
  if (state.scheduler_operations == nullptr) return EngineError("instance control unavailable");
  // Held until the route returns, so two starts of one deployment cannot both find
  // `start_requested` unset.
  const FifoAsyncLock::Hold hold = state.deployment_lock.acquire_blocking();
  Ledger& ledger = *state.ledger;
  DURU_TRY(reject_unknown_fields(body, {"deployment_id", "configuration_fingerprint", "confirmation_token"},
                                 "start authorization"));
  DURU_TRY_ASSIGN(std::optional<json> stored, get_record(ledger, "deployments", deployment_id));
  if (!stored) return EngineError("deployment not found");
  json& deployment = *stored;
  const json* payload = find_member(deployment, "confirmation_payload");
  // A deployment without a stored payload is compared as null, which no JSON object equals, so it
  // cannot be started.
  if (!json_equal(strip_confirmation_token(body), payload != nullptr ? *payload : json(nullptr))) {
    return EngineError("deployment authorization does not match the complete frozen configuration");
  }
  // This must come before the draft check and the confirmation: a repeated start would otherwise
  // be refused once the instance has left draft, or would need a fresh token. The repeat must
  // still match the payload.
  if (is_true(deployment, "start_requested")) return describe_deployment(ledger, deployment_id);
  DURU_TRY_ASSIGN(const std::string instance_id, startable_instance(ledger, deployment));
  // The last check before anything is written, so a start refused by the checks above leaves the
  // confirmation unused.
  DURU_TRY(consume_confirmation(state.confirmations, "deployment.start", body));

  deployment["start_requested"] = true;
  deployment["status"] = "starting";
  deployment["started_at"] = system_wall_clock_ms();
  // Stored before the instance is started: if the process stops in between, a repeated request
  // finds `start_requested` and does not start the instance a second time.
  DURU_TRY(put_record(ledger, "deployments", deployment_id, deployment));
  const Result<json> started = control_instance(state, *state.scheduler_operations, instance_id, "start");
  // The start's error goes into the records, not to the caller; the route fails here only when
  // storing it fails. `start_requested` stays true, so a failed deployment is not started again by
  // a repeat.
  if (!started) {
    DURU_TRY(record_failed_start(ledger, deployment_id, deployment, instance_id, started.error().message()));
  }
  return describe_deployment(ledger, deployment_id);
}

Result<nlohmann::json> prepare_deployment_route(ServiceState& state, const nlohmann::json& body) {
  // The lock is passed on rather than held here, unlike in the start route, which acquires it
  // itself.
  return prepare_deployment(state.broker, state.deployment_lock, body);
}

}  // namespace duru::trader

// Verifying a deployment instance against what preparation froze.
#include "deployments/frozen_deployment_check.hpp"

#include <nlohmann/json.hpp>

#include "common/engine_digest.hpp"
#include "common/json_members.hpp"
#include "broker/request_fields.hpp"
#include "deployments/frozen_configuration.hpp"
#include "ledger/accounts.hpp"
#include "ledger/records.hpp"

namespace duru::trader {

namespace {

// A missing member counts as null.
nlohmann::json member_or_null(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* member = find_member(object, key);
  return member != nullptr ? *member : nlohmann::json();
}

// Three comparisons, cheapest first: the link between the two records, the hash held in the
// confirmation, then the frozen values themselves. The hash ties the instance to what was
// confirmed, the last step ties it to the deployment's own "config".
bool frozen_configuration_matches(const nlohmann::json& deployment, const nlohmann::json& instance) {
  if (member_or_null(deployment, "instance_id") != member_or_null(instance, "id")) return false;
  const nlohmann::json payload = member_or_null(deployment, "confirmation_payload");
  const nlohmann::json* fingerprint = find_member(payload, "configuration_fingerprint");
  // The type test has to come before get_ref, which throws on a value that is not a string.
  if (fingerprint == nullptr || !fingerprint->is_string() ||
      fingerprint->get_ref<const std::string&>() != configuration_fingerprint(instance)) {
    return false;
  }
  // Both sides are projected, because the instance goes on changing outside the frozen keys: a
  // "status" moving from "draft" to "recovery_required" must not count as a changed configuration.
  return frozen_projection(member_or_null(deployment, "config")) == frozen_projection(instance);
}

}  // namespace

Status verify_frozen_deployment(Ledger& ledger, const nlohmann::json& instance) {
  const nlohmann::json* deployment_id = find_member(instance, "deployment_id");
  if (deployment_id == nullptr || !deployment_id->is_string()) return Status();

  DURU_TRY_ASSIGN(const auto deployment,
                  get_record(ledger, "deployments", deployment_id->get<std::string>()));
  if (!deployment) return EngineError("immutable deployment missing");
  if (!frozen_configuration_matches(*deployment, instance)) {
    return EngineError("frozen deployment configuration changed; activation forbidden");
  }

  const nlohmann::json* engine_version = find_member(instance, "engine_version");
  // "engine_version" is a frozen key and has just matched the deployment, so a difference here
  // means that the running build has changed, not the record.
  if (engine_version == nullptr || !engine_version->is_string() ||
      engine_version->get_ref<const std::string&>() != get_engine_digest()) {
    return EngineError("engine changed; reconcile/stop and prepare a new deployment");
  }

  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(instance, "account_id"));
  // The revision is computed afresh from the ledger, since the instance carries the one recorded
  // at preparation.
  DURU_TRY_ASSIGN(const std::string revision, compute_account_revision(ledger, std::string(account_id)));
  DURU_TRY_ASSIGN(const std::string_view recorded, require_text_field(instance, "account_revision"));
  if (recorded != revision) {
    return EngineError("account changed after preparation; reconcile/stop and prepare again");
  }
  return Status();
}

}  // namespace duru::trader

// Describing a deployment by the state of its instance.
#include "deployments/deployment_description.hpp"

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"
#include "ledger/records.hpp"

namespace duru::trader {

namespace {

// Joins a stored deployment with its instance and reduces both to one state word.
// describe_deployment loads the two records, and described_deployment_state decides by the
// instance's status first, turning to the deployment only for a draft. The two small helpers treat
// a missing or wrongly typed member as no match, so an unknown instance status ends as
// "recovery_required".
bool is_true(const nlohmann::json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

bool is_text(const nlohmann::json* value, std::string_view text) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text;
}

}  // namespace

std::string described_deployment_state(const nlohmann::json& deployment, const nlohmann::json& instance) {
  const nlohmann::json* status = find_member(instance, "status");
  if (is_text(status, "draft")) {
    if (!is_true(find_member(deployment, "start_requested"))) return "prepared";
    // A start was requested but the instance never left draft: failed if the start said so, else interrupted.
    return is_text(find_member(deployment, "status"), "failed") ? "failed" : "recovery_required";
  }
  for (std::string_view word : {"running", "paused", "stopped", "starting", "stopping"}) {
    if (is_text(status, word)) return std::string(word);
  }
  // "needs_attention" is not passed through as a word of its own: with a stop requested it shows
  // as "stopping", otherwise it falls to the last line.
  if (is_text(status, "needs_attention") && is_true(find_member(instance, "stop_requested"))) return "stopping";
  return "recovery_required";
}

Result<nlohmann::json> describe_deployment(Ledger& ledger, const std::string& deployment_id) {
  DURU_TRY_ASSIGN(auto stored, get_record(ledger, "deployments", deployment_id));
  if (!stored) return EngineError("deployment not found");
  nlohmann::json deployment = std::move(*stored);
  const nlohmann::json* instance_id = find_member(deployment, "instance_id");
  if (instance_id == nullptr || !instance_id->is_string()) return deployment;

  DURU_TRY_ASSIGN(auto instance, get_record(ledger, "instances", instance_id->get<std::string>()));
  if (!instance) return EngineError("deployment instance missing; reconciliation required");
  if (!deployment.is_object()) deployment = nlohmann::json::object();
  // The stored "status" is still an input here, read for a draft whose start was requested, and is
  // replaced only once the new word has been worked out.
  deployment["status"] = described_deployment_state(deployment, *instance);
  const nlohmann::json* error = find_member(*instance, "error");
  if (error != nullptr && !error->is_null()) deployment["error"] = *error;
  // Moved last, because `error` points into the instance record and has to be copied first.
  deployment["instance"] = std::move(*instance);
  return deployment;
}

}  // namespace duru::trader

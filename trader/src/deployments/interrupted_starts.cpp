// Parking the instances of interrupted deployment starts.
#include "deployments/interrupted_starts.hpp"

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"
#include "ledger/records.hpp"

namespace duru::trader {

// Parks the instance of each deployment whose start was requested while the instance is still
// "draft", so that an unclear start ends in manual reconciliation. Each instance is stored as soon
// as it is changed, and its new status makes a later pass skip it, so the pass can be repeated
// after an error.
Status recover_interrupted_deployment_starts(Ledger& ledger) {
  DURU_TRY_ASSIGN(const auto deployments, list_records(ledger, "deployments"));
  for (const nlohmann::json& deployment : deployments) {
    const nlohmann::json* requested = find_member(deployment, "start_requested");
    const nlohmann::json* instance_id = find_member(deployment, "instance_id");
    if (requested == nullptr || !requested->is_boolean() || !requested->get<bool>()) continue;
    if (instance_id == nullptr || !instance_id->is_string()) continue;
    const std::string id = instance_id->get<std::string>();
    DURU_TRY_ASSIGN(auto instance, get_record(ledger, "instances", id));
    // A deployment naming an instance that does not exist is passed over, so the rest are still
    // recovered.
    if (!instance) continue;
    const nlohmann::json* status = find_member(*instance, "status");
    if (status == nullptr || !status->is_string() || status->get_ref<const std::string&>() != "draft") continue;
    (*instance)["status"] = "recovery_required";
    (*instance)["error"] = "interrupted deployment start; reconcile manually, never repeat activation";
    DURU_TRY(put_record(ledger, "instances", id, *instance));
  }
  return Status();
}

}  // namespace duru::trader

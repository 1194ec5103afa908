// Parking instances at start-up and shut-down.
#include "service/instance_recovery.hpp"

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"
#include "broker/request_fields.hpp"
#include "ledger/records.hpp"

namespace duru::trader {

namespace {

// Rewrites the stored status of instances around a restart, so that none counts as running until a
// person resumes it. Shutdown parks the active ones; start-up goes through every record and sorts
// it into finished, stopping or awaiting recovery, which also covers a process that ended without
// its shutdown step. A status that is missing or not text reads as empty and so ends up awaiting
// recovery.
std::string_view status_of(const nlohmann::json& instance) {
  const nlohmann::json* status = find_member(instance, "status");
  if (status == nullptr || !status->is_string()) return {};
  return status->get_ref<const std::string&>();
}

Status store_instance(Ledger& ledger, const nlohmann::json& instance) {
  DURU_TRY_ASSIGN(const std::string_view id, require_text_field(instance, "id"));
  return put_record(ledger, "instances", std::string(id), instance);
}

}  // namespace

Status recover_instances_at_start(Ledger& ledger) {
  DURU_TRY_ASSIGN(auto instances, list_records(ledger, "instances"));
  for (nlohmann::json& instance : instances) {
    const std::string_view status = status_of(instance);
    if (status == "stopped" || status == "draft") continue;
    if (!instance.is_object()) instance = nlohmann::json::object();
    const nlohmann::json* stop_requested = find_member(instance, "stop_requested");
    // Worked out before the status is overwritten, since `status` is a view into that very string.
    // The flag alone is enough: "needs_attention" with a requested stop goes back to "stopping".
    const bool stopping =
        status == "stopping" || (stop_requested != nullptr && stop_requested->is_boolean() && stop_requested->get<bool>());
    if (stopping) {
      instance["status"] = "stopping";
      instance["stop_requested"] = true;
      instance["error"] = "resuming reconciliation of the previously confirmed stop";
    } else {
      instance["status"] = "recovery_required";
      instance["error"] = "restart requires reconciliation and manual resume";
    }
    DURU_TRY(store_instance(ledger, instance));
  }
  return Status();
}

Status mark_active_instances_at_shutdown(Ledger& ledger) {
  DURU_TRY_ASSIGN(auto instances, list_records(ledger, "instances"));
  for (nlohmann::json& instance : instances) {
    const std::string_view status = status_of(instance);
    // A "stopping" record is left alone, so the next start-up still recognises the stop.
    if (status != "running" && status != "starting") continue;
    instance["status"] = "recovery_required";
    DURU_TRY(store_instance(ledger, instance));
  }
  return Status();
}

}  // namespace duru::trader

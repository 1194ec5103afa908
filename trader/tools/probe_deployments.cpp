// The probe's deployments area: the frozen-deployment check of a stored instance.
#include "deployments/frozen_deployment_check.hpp"
#include "ledger/ledger.hpp"
#include "ledger/records.hpp"
#include "probe_areas.hpp"

namespace duru::trader::probe {

Result<nlohmann::json> run_deployments(const Arguments& all) {
  DURU_TRY_ASSIGN(const DataDirArguments split, take_data_dir(all));
  // Checked before the ledger is opened, so a wrong call does not touch the data directory.
  if (split.args.size() != 2 || split.args[0] != "verify") {
    return EngineError("usage: deployments verify INSTANCE --data-dir D");
  }
  DURU_TRY_ASSIGN(std::shared_ptr<Ledger> ledger, open_ledger(split.data_dir));
  DURU_TRY_ASSIGN(const auto instance, get_record(*ledger, "instances", split.args[1]));
  // A failed read has already returned above; this is the case where the read worked but no
  // instance has that ID.
  if (!instance) return EngineError("instance not found");
  // A failed check returns its own error, so the empty object is reached only when the instance
  // passes.
  DURU_TRY(verify_frozen_deployment(*ledger, *instance));
  return nlohmann::json::object();
}

}  // namespace duru::trader::probe

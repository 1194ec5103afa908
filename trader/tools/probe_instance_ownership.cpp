// The probe's instance operations on a stored instance inside a service state over a data directory: the
// take-over check of its account.
#include "probe_areas.hpp"
#include "scheduler/account_takeover.hpp"
#include "service/service_state.hpp"

namespace duru::trader::probe {

Result<nlohmann::json> run_instance_takeover(const Arguments& all) {
  DURU_TRY_ASSIGN(const DataDirArguments split, take_data_dir(all));
  if (split.args.size() != 2) return EngineError("usage: instance takeover ID --data-dir D");
  DURU_TRY_ASSIGN(const std::shared_ptr<ServiceState> state, open_probe_service_state(split.data_dir));
  DURU_TRY(verify_instance_ownership(state->broker, split.args[1]));
  return nlohmann::json{{"ok", true}};
}

}  // namespace duru::trader::probe

// The instance creation and precheck routes.
#include "service/instance_routes.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"
#include "common/secure_random.hpp"
#include "ledger/records.hpp"
#include "scheduler/instance_creation.hpp"
#include "scheduler/instance_precheck.hpp"
#include "scheduler/instance_record.hpp"
#include "service/confirmations.hpp"
#include "service/instance_control.hpp"
#include "service/service_state.hpp"

namespace duru::trader {
namespace {

// What a user configures. Everything else of a record (status, ids, ownership, journal and runtime keys) is the
// system's own and is never taken from a request.
constexpr std::array<std::string_view, 18> kConfigurationKeys = {
    "name",       "source",       "source_name",        "source_revision", "parameters",
    "libraries",  "strategy_properties", "account_id",  "symbol",          "asset_type",
    "timeframe",  "budget",       "max_order_notional", "max_exposure",    "daily_loss_limit",
    "max_price_deviation_bps", "leverage", "warmup"};

bool is_configuration_key(std::string_view key) {
  return std::find(kConfigurationKeys.begin(), kConfigurationKeys.end(), key) != kConfigurationKeys.end();
}

bool is_instance_action(std::string_view action) {
  return action == "start" || action == "pause" || action == "resume" || action == "stop";
}

// A deployment's instance runs only the configuration its deployment froze, so only the deployment's own start
// may start it.
Status refuse_deployment_instance(ServiceState& state, const std::string& id) {
  DURU_TRY_ASSIGN(const std::optional<nlohmann::json> stored, get_record(*state.ledger, "instances", id));
  if (!stored) return {};
  const nlohmann::json* deployment = find_member(*stored, "deployment_id");
  if (deployment != nullptr && !deployment->is_null()) {
    return EngineError("backtest deployments require configuration-bound deployment.start authorization");
  }
  return {};
}

bool names_path(const nlohmann::json& body, const char* key, const std::string& id) {
  const nlohmann::json* named = find_member(body, key);
  return named == nullptr || (named->is_string() && named->get_ref<const std::string&>() == id);
}

// The confirmed payload: the body bound to the path's instance. A body that names "instance_id" is confirmed as
// it is; any other gets "id" set to the path id.
Result<nlohmann::json> authorization_of(const nlohmann::json& body, const std::string& id) {
  if (!body.is_null() && !body.is_object()) return EngineError("instance authorization must be an object");
  nlohmann::json authorization = body.is_null() ? nlohmann::json::object() : body;
  if (!names_path(authorization, "instance_id", id) || !names_path(authorization, "id", id)) {
    return EngineError("instance authorization/path mismatch");
  }
  if (find_member(authorization, "instance_id") == nullptr) authorization["id"] = id;
  return authorization;
}

}  // namespace

Result<nlohmann::json> control_instance_route(ServiceState& state, const std::string& id, std::string_view action,
                                              const nlohmann::json& body) {
  if (!is_instance_action(action)) return EngineError("unknown instance action");
  if (action == "start") DURU_TRY(refuse_deployment_instance(state, id));
  if (action != "pause") {
    DURU_TRY_ASSIGN(const nlohmann::json authorization, authorization_of(body, id));
    DURU_TRY(consume_confirmation(state.confirmations, "instance." + std::string(action), authorization));
  }
  if (state.scheduler_operations == nullptr) return EngineError("instance control unavailable");
  return control_instance(state, *state.scheduler_operations, id, action);
}

Result<nlohmann::json> create_instance_route(ServiceState& state, const nlohmann::json& body) {
  if (!body.is_object()) return EngineError("instance configuration must be an object");
  for (const auto& [key, unused] : body.items()) {
    if (!is_configuration_key(key))
      return EngineError(
          "runtime state, ownership, pending intents and unknown fields cannot be supplied in instance "
          "configuration");
  }
  DURU_TRY_ASSIGN(const std::string id, new_uuid_v4());
  // The report is not kept: only a refusal stops the creation.
  DURU_TRY(precheck_instance(state.broker, body));
  DURU_TRY_ASSIGN(nlohmann::json record, init_instance_record(body, id));
  DURU_TRY(save_instance(*state.ledger, record));
  const nlohmann::json* digest = find_member(record, "source_sha256");
  DURU_TRY(append_event(*state.ledger, "instance.created",
                        {{"id", id}, {"source_sha256", digest != nullptr ? *digest : nlohmann::json(nullptr)}}));
  return record;
}

Result<nlohmann::json> precheck_instance_route(ServiceState& state, const nlohmann::json& body) {
  return precheck_instance(state.broker, body);
}

}  // namespace duru::trader

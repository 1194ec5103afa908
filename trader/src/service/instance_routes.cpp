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

}  // namespace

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

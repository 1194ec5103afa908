// The deployment preparation route.
#include "service/deployment_routes.hpp"

#include <nlohmann/json.hpp>

#include "deployments/deployment_preparation.hpp"
#include "service/service_state.hpp"

namespace duru::trader {

Result<nlohmann::json> prepare_deployment_route(ServiceState& state, const nlohmann::json& body) {
  return prepare_deployment(state.broker, state.deployment_lock, body);
}

}  // namespace duru::trader

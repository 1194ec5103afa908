// The confirm route.
#include "service/confirm_route.hpp"

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"
#include "broker/request_fields.hpp"
#include "service/confirmations.hpp"
#include "service/service_state.hpp"

namespace duru::trader {

// Takes the action and payload from the request body and has the confirmation store issue a token
// for them; whether the action is a known one is checked there.
Result<nlohmann::json> confirm_route(ServiceState& state, const nlohmann::json& body) {
  DURU_TRY_ASSIGN(const std::string_view action, require_text_field(body, "action"));
  const nlohmann::json* payload = find_member(body, "payload");
  return create_confirmation(state.confirmations, action, payload != nullptr ? *payload : nlohmann::json());
}

}  // namespace duru::trader

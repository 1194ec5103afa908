// The single entry behind the local API: one request, already authenticated and parsed, to one operation.
//
// The route is chosen by the method (exactly "GET", "POST", "PATCH" or "DELETE") and the words of the path;
// anything that matches no route fails with "live API route not found" (the front answers every dispatcher
// error with status 400, so there is no 404 or 405 here). Whether the request lock is held around the call is
// the front's decision.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "service/live_request.hpp"
#include "support/error.hpp"

namespace duru::trader {

struct ServiceState;

Result<nlohmann::json> dispatch_live_request(ServiceState& state, std::string_view method, std::string_view path,
                                             const LiveQuery& query, const nlohmann::json& body);

}  // namespace duru::trader

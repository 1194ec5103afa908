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

// Whether the request is answered from the ledger and memory alone, never waiting on a venue: the status,
// capabilities, events, accounts, instances and deployment reads, confirmations, and creating, changing or
// deleting an account. Every other route may wait on a venue for as long as its time-outs allow.
bool live_request_stays_local(std::string_view method, std::string_view path);

}  // namespace duru::trader

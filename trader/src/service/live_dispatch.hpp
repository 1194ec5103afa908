// The single entry behind the local API: one request, already authenticated and parsed, to one operation.
//
// The route is chosen by the method (exactly "GET", "POST", "PATCH" or "DELETE") and the words of the path;
// anything that matches no route fails with "live API route not found" (the front answers every dispatcher
// error with status 400, so there is no 404 or 405 here). Whether a lock is held around the call is
// the front's decision.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "service/live_request.hpp"
#include "support/error.hpp"

namespace duru::trader {

struct ServiceState;
class AccountSnapshotRead;

Result<nlohmann::json> dispatch_live_request(ServiceState& state, std::string_view method, std::string_view path,
                                             const LiveQuery& query, const nlohmann::json& body);

// Whether the request is answered from the ledger and memory alone, never waiting on a venue: the status,
// capabilities, events, accounts, instances and deployment reads, confirmations, and creating, changing or
// deleting an account. Every other route may wait on a venue for as long as its time-outs allow.
bool live_request_stays_local(std::string_view method, std::string_view path);

// Whether the request waits for its account's lock (request_account.hpp) around its dispatch: every method but "GET", except the routes
// that write nothing to the ledger (POST confirm touches the in-memory confirmations alone, POST
// accounts/{id}/test reads a snapshot), so that no writer waiting on its venue holds them up.
bool live_request_takes_lock(std::string_view method, std::string_view path);

// The requests that read an account snapshot, GET snapshot and POST accounts/{id}/test: prepared from the ledger
// alone, their venue parts, if any, read where the caller decides, and the route's answer made from the settled
// snapshot. None for every other request.
enum class SnapshotRoute { Snapshot, AccountTest };
std::optional<SnapshotRoute> live_snapshot_route(std::string_view method, std::string_view path);
Result<std::shared_ptr<AccountSnapshotRead>> prepare_snapshot_read(ServiceState& state, SnapshotRoute route,
                                                                   std::string_view path, const LiveQuery& query);
Result<nlohmann::json> snapshot_route_answer(SnapshotRoute route, Result<nlohmann::json> snapshot);

}  // namespace duru::trader

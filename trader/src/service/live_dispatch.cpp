// The route table.
#include "service/live_dispatch.hpp"

#include <nlohmann/json.hpp>

#include "broker/account_snapshot.hpp"
#include "service/account_routes.hpp"
#include "service/confirm_route.hpp"
#include "service/deployment_routes.hpp"
#include "service/instance_routes.hpp"
#include "service/manual_trading_routes.hpp"
#include "service/read_routes.hpp"
#include "service/service_state.hpp"

namespace duru::trader {

namespace {

using Words = std::vector<std::string_view>;

EngineError route_not_found() { return EngineError("live API route not found"); }

// Matches the number of words first and then the words themselves, so "status/x" doesn't reach the
// status route but falls through to the not-found error.
Result<nlohmann::json> dispatch_get(ServiceState& state, const Words& words, const LiveQuery& query) {
  if (words.size() == 1) {
    if (words[0] == "status") return status_route(state);
    if (words[0] == "events") return events_route(state, query);
    if (words[0] == "accounts") return accounts_route(state);
    if (words[0] == "snapshot") return snapshot_route(state, query);
    if (words[0] == "instances") return instances_route(state);
    if (words[0] == "capabilities") return capabilities_route();
  }
  if (words.size() == 2 && words[0] == "deployments" && !words[1].empty()) {
    return deployment_route(state, std::string(words[1]));
  }
  return route_not_found();
}

// The word count keeps similar paths apart: "instances" creates, "instances/precheck" checks, and
// "instances/{id}/{action}" controls. A new route of the same length as an existing one must be
// told apart by its fixed words.
Result<nlohmann::json> dispatch_post(ServiceState& state, const Words& words, const nlohmann::json& body) {
  if (words.size() == 1) {
    if (words[0] == "confirm") return confirm_route(state, body);
    if (words[0] == "orders") return manual_order_route(state, body);
    if (words[0] == "tpsl") return manual_protection_route(state, body);
    if (words[0] == "cancel") return manual_cancel_route(state, body);
    if (words[0] == "accounts") return create_account_route(state, body);
    if (words[0] == "instances") return create_instance_route(state, body);
  }
  if (words.size() == 2 && words[0] == "instances" && words[1] == "precheck") {
    return precheck_instance_route(state, body);
  }
  if (words.size() == 2 && words[0] == "positions" && words[1] == "close") return close_position_route(state, body);
  if (words.size() == 2 && words[0] == "deployments" && words[1] == "prepare") {
    return prepare_deployment_route(state, body);
  }
  if (words.size() == 3 && words[0] == "accounts" && words[2] == "test") {
    return test_account_route(state, std::string(words[1]));
  }
  // The third word isn't checked here, unlike in the other three-word routes. For
  // "instances/7/foo" it is control_instance_route that refuses, with "unknown instance action"
  // rather than the not-found error.
  if (words.size() == 3 && words[0] == "instances") {
    return control_instance_route(state, std::string(words[1]), words[2], body);
  }
  if (words.size() == 3 && words[0] == "deployments" && words[2] == "start") {
    return start_deployment_route(state, std::string(words[1]), body);
  }
  return route_not_found();
}

}  // namespace

Result<nlohmann::json> dispatch_live_request(ServiceState& state, std::string_view method, std::string_view path,
                                             const LiveQuery& query, const nlohmann::json& body) {
  const Words words = path_words(path);
  // A path with an empty word ("a//b", or nothing at all) matches no route.
  for (std::string_view word : words) {
    // Refusing empty words here, before any method is looked at, means the three-word POST routes
    // can take words[1] as an id without checking it: "accounts//test" never gets that far.
    if (word.empty()) return route_not_found();
  }
  if (method == "GET") return dispatch_get(state, words, query);
  if (method == "POST") return dispatch_post(state, words, body);
  if (method == "PATCH" && words.size() == 2 && words[0] == "accounts") {
    return update_account_route(state, std::string(words[1]), body);
  }
  if (method == "DELETE" && words.size() == 2 && words[0] == "accounts") {
    return delete_account_route(state, std::string(words[1]), body);
  }
  return route_not_found();
}

// Classifies by the path's shape alone and doesn't promise that the route exists: a path that
// matches nothing, such as GET "foo", gives false and so counts as one that may wait. The list is
// separate from the dispatch functions, so a route added or changed there must be weighed here
// too.
bool live_request_stays_local(std::string_view method, std::string_view path) {
  const Words words = path_words(path);
  // front() needs at least one word, so this relies on path_words giving one even for an empty
  // path.
  const std::string_view first = words.front();
  if (method == "GET") {
    if (words.size() == 1) {
      return first == "status" || first == "events" || first == "accounts" || first == "instances" ||
             first == "capabilities";
    }
    return words.size() == 2 && first == "deployments";
  }
  if (method == "POST") return words.size() == 1 && (first == "confirm" || first == "accounts");
  return (method == "PATCH" || method == "DELETE") && words.size() == 2 && first == "accounts";
}

// Anything not exempted takes the lock, so a new writing route is covered without a change here.
// POST "orders" and PATCH "accounts/7" give true, and so does a POST that matches no route. The
// account test is exempted through live_snapshot_route, which keeps the two functions in agreement
// about it.
bool live_request_takes_lock(std::string_view method, std::string_view path) {
  if (method == "GET" || live_snapshot_route(method, path)) return false;
  const Words words = path_words(path);
  return !(method == "POST" && words.size() == 1 && words[0] == "confirm");
}

std::optional<SnapshotRoute> live_snapshot_route(std::string_view method, std::string_view path) {
  const Words words = path_words(path);
  if (method == "GET" && words.size() == 1 && words[0] == "snapshot") return SnapshotRoute::Snapshot;
  // The id is checked for emptiness here because this runs on the bare path, without the
  // empty-word check of dispatch_live_request. "accounts//test" therefore gives none.
  if (method == "POST" && words.size() == 3 && words[0] == "accounts" && !words[1].empty() && words[2] == "test") {
    return SnapshotRoute::AccountTest;
  }
  return std::nullopt;
}

// The route must be the one live_snapshot_route gave for this same path. That match guarantees the
// three words that make the unchecked index 1 below valid; for "accounts/7/test" it picks "7". The
// query is used by the snapshot route only.
Result<std::shared_ptr<AccountSnapshotRead>> prepare_snapshot_read(ServiceState& state, SnapshotRoute route,
                                                                   std::string_view path, const LiveQuery& query) {
  if (route == SnapshotRoute::Snapshot) return prepare_snapshot_route(state, query);
  return prepare_account_snapshot(state.broker, std::string(path_words(path)[1]), std::nullopt, std::nullopt);
}

Result<nlohmann::json> snapshot_route_answer(SnapshotRoute route, Result<nlohmann::json> snapshot) {
  // A failed read passes through unchanged for both routes. Testing it first also ensures that the
  // dereference below only ever sees a value.
  if (!snapshot || route == SnapshotRoute::Snapshot) return snapshot;
  return account_test_answer(*snapshot);
}

}  // namespace duru::trader

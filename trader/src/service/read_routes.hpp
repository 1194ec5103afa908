// The API's read routes (all GET): they take no lock and never change stored state.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "service/live_request.hpp"
#include "support/error.hpp"

namespace duru::trader {

struct ServiceState;
class AccountSnapshotRead;

// {"accounts","capabilities","engine_sha256","live_tested":false,"ready":true,"version":"0.1.0"}.
Result<nlohmann::json> status_route(ServiceState& state);
// The events after the query's "after" (a signed 64-bit decimal; anything else reads from 0).
Result<nlohmann::json> events_route(ServiceState& state, const LiveQuery& query);
// {"accounts": every account's shown part, ascending id}.
Result<nlohmann::json> accounts_route(ServiceState& state);
// The account snapshot of the query's "account_id" ("account_id required"), its "symbol" made canonical and its
// "asset_type" as given.
Result<nlohmann::json> snapshot_route(ServiceState& state, const LiveQuery& query);
// The same snapshot prepared, its venue parts (if any) left for the caller to read.
Result<std::shared_ptr<AccountSnapshotRead>> prepare_snapshot_route(ServiceState& state, const LiveQuery& query);
// {"instances": every stored instance record, ascending id}.
Result<nlohmann::json> instances_route(ServiceState& state);
// The capabilities document.
Result<nlohmann::json> capabilities_route();
// The deployment's description.
Result<nlohmann::json> deployment_route(ServiceState& state, const std::string& deployment_id);

// The events cursor of the query's "after": 0 when absent, else an optional "+" and decimal digits within the
// signed 64-bit range. Any other text (empty, negative, beyond the range) fails with "invalid after cursor", as
// a malformed snapshot cursor does, rather than reading from the start without a word.
Result<std::int64_t> events_cursor(const LiveQuery& query);

}  // namespace duru::trader

// Which account an API write belongs to: the account whose lock it holds for its whole dispatch.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace duru::trader {

struct ServiceState;

// For a request that takes a lock (`live_request_takes_lock`): the body's "account_id" for an order, protection,
// cancel, close, instance creation or precheck and deployment preparation; the stored instance's "account_id" for
// an instance action; the stored deployment's configured "account_id" for a deployment start; the path id for a
// change or deletion of an account. None for an account creation, which orders against nothing (its id is new).
// "" when the account cannot be told (no such text, no such record, a route the table does not hold): such a
// request is refused before it reaches a venue, and those requests share the lock of "". The answer reads the
// ledger and may change once a record it looked for is stored, so the caller asks again once it holds the lock.
std::optional<std::string> live_request_account(ServiceState& state, std::string_view method, std::string_view path,
                                                const nlohmann::json& body);

}  // namespace duru::trader

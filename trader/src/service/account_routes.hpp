// The account routes: create, change and delete exchange accounts. They run under their account's lock; storage,
// validation and sealing of credentials are the ledger's, and only deletion needs a confirmation.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

struct ServiceState;

// POST accounts: the new account's shown part.
Result<nlohmann::json> create_account_route(ServiceState& state, const nlohmann::json& body);
// PATCH accounts/{id}: the changed account's shown part ("account not found" for an unknown id).
Result<nlohmann::json> update_account_route(ServiceState& state, const std::string& id, const nlohmann::json& body);
// DELETE accounts/{id}: the body (an object, or null for none) with "id" set to the path id must carry an
// "account.delete" confirmation of itself; then {"deleted": id}. Another kind of body fails with "account
// delete body must be an object" before the confirmation is looked at.
Result<nlohmann::json> delete_account_route(ServiceState& state, const std::string& id, const nlohmann::json& body);

// POST accounts/{id}/test: {"environment", "errors", "success"} from the account's snapshot, "success" true
// exactly when its "errors" is an empty list; the snapshot's data itself is not shown.
Result<nlohmann::json> test_account_route(ServiceState& state, const std::string& id);
// That answer from the account's snapshot.
nlohmann::json account_test_answer(const nlohmann::json& snapshot);

}  // namespace duru::trader

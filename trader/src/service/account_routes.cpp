// The account routes.
#include "service/account_routes.hpp"

#include <nlohmann/json.hpp>

#include "broker/account_snapshot.hpp"
#include "common/json_members.hpp"
#include "ledger/accounts.hpp"
#include "service/confirmations.hpp"
#include "service/service_state.hpp"
#include "wire/account_input_json.hpp"

namespace duru::trader {

namespace {

// Serves account creation, change, deletion and testing by passing JSON bodies to the ledger and
// the broker snapshot. Creation and change share this one path and differ only in the id, which is
// absent for a new account. The body is parsed before the ledger is called, so a malformed one
// changes nothing there.
Result<nlohmann::json> upsert_route(ServiceState& state, const std::optional<std::string>& id,
                                    const nlohmann::json& body) {
  DURU_TRY_ASSIGN(const AccountInput input, account_input_from_json(body));
  DURU_TRY_ASSIGN(const AccountPublic account, upsert_account(*state.ledger, id, input));
  return account_public_to_json(account);
}

}  // namespace

Result<nlohmann::json> create_account_route(ServiceState& state, const nlohmann::json& body) {
  return upsert_route(state, std::nullopt, body);
}

Result<nlohmann::json> update_account_route(ServiceState& state, const std::string& id, const nlohmann::json& body) {
  return upsert_route(state, id, body);
}

Result<nlohmann::json> delete_account_route(ServiceState& state, const std::string& id, const nlohmann::json& body) {
  if (!body.is_object() && !body.is_null()) return EngineError("account delete body must be an object");
  nlohmann::json confirmed = body.is_null() ? nlohmann::json::object() : body;
  // The path id overwrites any "id" in the body before hashing, so a token confirmed for one
  // account does not match the deletion of another.
  confirmed["id"] = id;
  // Must come before the deletion. The token is used up here, so if the ledger then fails, a retry
  // needs a new confirmation.
  DURU_TRY(consume_confirmation(state.confirmations, "account.delete", confirmed));
  DURU_TRY(delete_account(*state.ledger, id));
  return nlohmann::json{{"deleted", id}};
}

Result<nlohmann::json> test_account_route(ServiceState& state, const std::string& id) {
  // A snapshot that cannot be built is this route's own error; problems listed inside a built
  // snapshot give "success" false instead.
  DURU_TRY_ASSIGN(const nlohmann::json snapshot, build_account_snapshot(state.broker, id, std::nullopt, std::nullopt));
  return account_test_answer(snapshot);
}

nlohmann::json account_test_answer(const nlohmann::json& snapshot) {
  // Without an "errors" member the answer is "success" false and "errors" null, so an incomplete
  // snapshot does not pass as a good one.
  const nlohmann::json* errors = find_member(snapshot, "errors");
  const nlohmann::json* environment = find_member(snapshot, "environment");
  return nlohmann::json{{"success", errors != nullptr && errors->is_array() && errors->empty()},
                        {"errors", errors != nullptr ? *errors : nlohmann::json()},
                        {"environment", environment != nullptr ? *environment : nlohmann::json()}};
}

}  // namespace duru::trader

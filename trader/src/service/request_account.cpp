// Telling a write's account from its route, its body and the records it names.
#include "service/request_account.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"
#include "ledger/records.hpp"
#include "service/live_request.hpp"
#include "service/service_state.hpp"

namespace duru::trader {

namespace {

// Finds the account whose lock a write takes, first from the route and then from the body. The
// path itself names the account for a change or deletion, a stored record names it for an instance
// action or a deployment start, and the body names it for the other writes. A lookup that finds no
// text gives "" instead of an error, which stays distinct from having no account at all.
std::string account_member(const nlohmann::json& value) {
  const nlohmann::json* account = value.is_object() ? find_member(value, "account_id") : nullptr;
  return account != nullptr && account->is_string() ? account->get<std::string>() : std::string();
}

// The "account_id" of a stored record's member `within` (the record itself when empty); "" when absent.
std::string stored_account(ServiceState& state, const std::string& kind, std::string_view id,
                           std::string_view within) {
  const Result<std::optional<nlohmann::json>> stored = get_record(*state.ledger, kind, std::string(id));
  // A failed ledger read and a missing record both end as "", so the caller cannot tell them
  // apart.
  if (!stored || !*stored) return {};
  if (within.empty()) return account_member(**stored);
  const nlohmann::json* inner = (*stored)->is_object() ? find_member(**stored, within) : nullptr;
  return inner != nullptr ? account_member(*inner) : std::string();
}

}  // namespace

std::optional<std::string> live_request_account(ServiceState& state, std::string_view method, std::string_view path,
                                                const nlohmann::json& body) {
  const std::vector<std::string_view> words = path_words(path);
  // With the words "accounts" and "a1" the answer is "a1"; no record is read, so an id that is not
  // stored is returned too.
  if ((method == "PATCH" || method == "DELETE") && words.size() == 2 && words[0] == "accounts") {
    return std::string(words[1]);
  }
  if (method != "POST") return std::string();
  if (words.size() == 1 && words[0] == "accounts") return std::nullopt;
  if (words.size() == 3 && words[0] == "instances") return stored_account(state, "instances", words[1], "");
  // An instance route matches with any third word, but a deployment route only with "start";
  // another one falls through to the body's "account_id".
  if (words.size() == 3 && words[0] == "deployments" && words[2] == "start") {
    return stored_account(state, "deployments", words[1], "config");
  }
  return account_member(body);
}

}  // namespace duru::trader

// The read routes.
#include "service/read_routes.hpp"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "broker/account_snapshot.hpp"
#include "broker/canonical_symbol.hpp"
#include "common/engine_digest.hpp"
#include "deployments/deployment_description.hpp"
#include "exchanges/market_data/capabilities_document.hpp"
#include "ledger/accounts.hpp"
#include "ledger/records.hpp"
#include "service/service_state.hpp"

namespace duru::trader {

namespace {

Result<nlohmann::json> account_list(Ledger& ledger) {
  DURU_TRY_ASSIGN(const auto accounts, list_accounts(ledger));
  // Starts as an array so that a ledger without accounts answers [] rather than null.
  nlohmann::json list = nlohmann::json::array();
  for (const AccountPublic& account : accounts) list.push_back(account_public_to_json(account));
  return list;
}

// The position a snapshot page starts after, when the query names one.
Result<std::optional<RecordPosition>> page_cursor(const LiveQuery& query, const std::string& key) {
  const auto given = query.find(key);
  // An absent key means the first page and is no error, while a key with unreadable text fails.
  if (given == query.end()) return std::optional<RecordPosition>();
  const Result<RecordPosition> position = parse_record_position(given->second);
  // The parser's message is replaced by one that names the query key, such as "invalid
  // trades_after cursor", because a snapshot query can carry two cursors.
  if (!position) return EngineError("invalid " + key + " cursor");
  return std::optional<RecordPosition>(*position);
}

}  // namespace

Result<std::int64_t> events_cursor(const LiveQuery& query) {
  const auto it = query.find("after");
  if (it == query.end()) return std::int64_t{0};
  std::string_view text = it->second;
  // A cursor is a sequence number or 0; from_chars would take a "-", so the digits are checked first.
  if (text.starts_with('+')) text.remove_prefix(1);
  // The emptiness test is needed because all_of is true for an empty range, so an empty text or a
  // lone "+" would otherwise count as digits.
  const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  std::int64_t value = 0;
  if (digits) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A run of digits can still be too large: 9223372036854775807 is accepted, while one more
    // makes from_chars report an error and falls through to the refusal. Leading zeros are
    // harmless, so "007" gives 7.
    if (error == std::errc() && end == text.data() + text.size()) return value;
  }
  return EngineError("invalid after cursor");
}

Result<nlohmann::json> status_route(ServiceState& state) {
  // Capabilities and accounts are both loaded before the answer is built, so a failure in either
  // returns its error and "ready" is never sent with half a document.
  DURU_TRY_ASSIGN(const nlohmann::json capabilities, capabilities_route());
  DURU_TRY_ASSIGN(nlohmann::json accounts, account_list(*state.ledger));
  return nlohmann::json{{"ready", true},
                        {"version", "0.1.0"},
                        {"engine_sha256", get_engine_digest()},
                        {"capabilities", capabilities},
                        {"accounts", std::move(accounts)},
                        {"live_tested", false}};
}

Result<nlohmann::json> events_route(ServiceState& state, const LiveQuery& query) {
  // A malformed cursor stops the request before the ledger is read.
  DURU_TRY_ASSIGN(const std::int64_t after, events_cursor(query));
  return events_after(*state.ledger, after);
}

Result<nlohmann::json> accounts_route(ServiceState& state) {
  DURU_TRY_ASSIGN(nlohmann::json accounts, account_list(*state.ledger));
  return nlohmann::json{{"accounts", std::move(accounts)}};
}

Result<nlohmann::json> snapshot_route(ServiceState& state, const LiveQuery& query) {
  // Runs the whole snapshot in one call: prepare, read the venue, then settle. The order matters,
  // as settle builds the answer from what the two earlier steps gathered.
  DURU_TRY_ASSIGN(const std::shared_ptr<AccountSnapshotRead> read, prepare_snapshot_route(state, query));
  read->read_venue();
  return read->settle();
}

// Checks the query and prepares the read without calling the venue step, so a caller can choose
// when to run that slower part. The shared pointer keeps the prepared read alive until it is
// settled.
Result<std::shared_ptr<AccountSnapshotRead>> prepare_snapshot_route(ServiceState& state, const LiveQuery& query) {
  const auto account = query.find("account_id");
  if (account == query.end()) return EngineError("account_id required");
  std::optional<std::string> symbol;
  // An absent symbol stays unset, but one that is given must normalize; a bad symbol fails the
  // request instead of widening it to all symbols.
  if (const auto given = query.find("symbol"); given != query.end()) {
    DURU_TRY_ASSIGN(symbol, normalize_symbol(given->second));
  }
  std::optional<std::string> asset_type;
  if (const auto given = query.find("asset_type"); given != query.end()) asset_type = given->second;
  SnapshotPages pages;
  // The two cursors are independent, so one list can be paged while the other starts from its
  // beginning. Both are parsed before any snapshot work starts.
  DURU_TRY_ASSIGN(pages.history_after, page_cursor(query, "history_after"));
  DURU_TRY_ASSIGN(pages.trades_after, page_cursor(query, "trades_after"));
  return prepare_account_snapshot(state.broker, account->second, symbol, asset_type, pages);
}

Result<nlohmann::json> instances_route(ServiceState& state) {
  DURU_TRY_ASSIGN(auto instances, list_records(*state.ledger, "instances"));
  // As with the accounts, an empty ledger gives an empty array; the records are moved out of the
  // loaded list, which is not used again.
  nlohmann::json list = nlohmann::json::array();
  for (nlohmann::json& instance : instances) list.push_back(std::move(instance));
  return nlohmann::json{{"instances", std::move(list)}};
}

Result<nlohmann::json> capabilities_route() {
  const auto& codes = configured_broker_codes();
  // A configuration error is returned as it is, so the status route, which calls this one, fails
  // with the same message.
  if (!codes) return codes.error();
  return build_capabilities_document(**codes);
}

Result<nlohmann::json> deployment_route(ServiceState& state, const std::string& deployment_id) {
  return describe_deployment(*state.ledger, deployment_id);
}

}  // namespace duru::trader

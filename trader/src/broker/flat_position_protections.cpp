// Cancelling the protections of a position a close has flattened.
#include "broker/flat_position_protections.hpp"

#include <nlohmann/json.hpp>

#include "broker/account_transport.hpp"
#include "broker/broker_records.hpp"
#include "broker/canonical_symbol.hpp"
#include "broker/protection_settlement.hpp"
#include "broker/request_fields.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"
#include "ledger/enabled_account.hpp"
#include "ledger/ledger.hpp"
#include "ledger/paper_positions.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/records.hpp"

namespace duru::trader {
namespace {

// Cancels the protections that still guard a position once a close has emptied it, and tracks on
// the close order whether that work is owed. owing_protection_cancels sets the flag. Later either
// with_flat_position_protections, answering for a close, or settle_owed_protection_cancels,
// working on a stored one, runs cancel_protections_of_flat_position and judges the array it
// returns. Both clear the flag only for a final close whose returned protections are all
// cancelled. The first also writes the cleared flag to the ledger, while the second changes only
// the caller's JSON.
Result<bool> is_flat(const BrokerContext& context, const LoadedAccount& loaded, const std::string& symbol,
                     Market market) {
  if (loaded.account.environment == "offline") {
    DURU_TRY_ASSIGN(const nlohmann::json position,
                    load_paper_positions(context.ledger, loaded.account.id, std::string(market_word(market)), symbol));
    DURU_TRY_ASSIGN(const Decimal held, require_decimal_field(position, "quantity"));
    return held.is_zero();
  }
  // Venue protections guard derivative positions only; a spot inventory has none to cancel.
  if (market == Market::Spot) return false;
  DURU_TRY_ASSIGN(const std::unique_ptr<ExchangeAdapter> adapter, open_loaded_account_transport(context, loaded));
  DURU_TRY_ASSIGN(const AccountPositions positions, adapter->get_positions());
  for (const ExchangePosition& position : positions.positions) {
    // Venue spellings are normalized before the comparison because `symbol` already has that form.
    // A row with size zero does not count as a holding.
    const Result<std::string> named = normalize_symbol(position.symbol);
    if (named && *named == symbol && !position.size.is_zero()) return false;
  }
  return true;
}

// A final close whose protections are all "cancelled" (none at all when it did not leave the symbol flat).
bool owes_nothing_more(const nlohmann::json& close, const nlohmann::json& left) {
  // Finality comes first because an order that can still fill may flatten the position later, so
  // an empty `left` settles nothing until then.
  if (!is_final_order(close)) return false;
  for (const nlohmann::json& protection : left) {
    if (!member_text_equals(protection, "status", kOrderCancelled)) return false;
  }
  return true;
}

bool owes_cancels(const nlohmann::json& close) {
  const nlohmann::json* owed = find_member(close, kProtectionCancelsOwedKey);
  // Only JSON true counts: a missing key, null or the number 1 all mean that nothing is owed.
  return owed != nullptr && *owed == true;
}

// The stored record of the close owes nothing more.
Status discharge_stored_close(Ledger& ledger, const nlohmann::json& close) {
  DURU_TRY_ASSIGN(const std::string_view operation_view, require_text_field(close, "operation_id"));
  const std::string operation_id(operation_view);
  // The flag is changed on a fresh read of the stored record, so no other key of the caller's JSON
  // reaches the ledger.
  DURU_TRY_ASSIGN(std::optional<nlohmann::json> stored, get_record(ledger, std::string(kOrdersKind), operation_id));
  if (!stored) return EngineError("close order record not found");
  (*stored)[kProtectionCancelsOwedKey] = false;
  return put_record(ledger, std::string(kOrdersKind), operation_id, *stored);
}

}  // namespace

nlohmann::json owing_protection_cancels(nlohmann::json close) {
  close[kProtectionCancelsOwedKey] = true;
  return close;
}

Result<nlohmann::json> cancel_protections_of_flat_position(const BrokerContext& context,
                                                           const nlohmann::json& close) {
  nlohmann::json left = nlohmann::json::array();
  // A rejected close yields an empty array before any ledger or venue read. As it is also final,
  // owes_nothing_more then accepts it and the obligation can end.
  if (member_text_equals(close, "status", kOrderRejected)) return left;
  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(close, "account_id"));
  DURU_TRY_ASSIGN(const std::string_view symbol_text, require_text_field(close, "symbol"));
  DURU_TRY_ASSIGN(const std::string symbol, normalize_symbol(symbol_text));
  DURU_TRY_ASSIGN(const Market market, read_market_field(close));
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> protections,
                  list_unsettled_records(context.ledger, std::string(kProtectionsKind)));
  // Matching protections are gathered before the account is loaded, so a close with nothing to
  // cancel costs no position read at the venue.
  std::vector<nlohmann::json> standing;
  for (const nlohmann::json& protection : protections) {
    if (member_text_equals(protection, "account_id", account_id) && member_text_equals(protection, "symbol", symbol) &&
        member_text_equals(protection, "asset_type", market_word(market)) &&
        !member_text_equals(protection, "status", kOrderCancelled)) {
      standing.push_back(protection);
    }
  }
  if (standing.empty()) return left;
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(context.ledger, std::string(account_id)));
  DURU_TRY_ASSIGN(const bool flat, is_flat(context, loaded, symbol, market));
  if (!flat) return left;
  for (nlohmann::json& protection : standing) {
    // A refused cancel does not end the loop; the remaining protections still get their own
    // attempt.
    const Result<nlohmann::json> cancelled = request_protection_cancel(context, protection);
    if (cancelled) {
      left.push_back(*cancelled);
      continue;
    }
    // Nothing reached the venue: the protection stands as stored, with the reason beside it.
    DURU_TRY_ASSIGN(const std::string_view operation_id, require_text_field(protection, "operation_id"));
    DURU_TRY_ASSIGN(nlohmann::json stored, load_protection(context.ledger, std::string(operation_id)));
    // The reason goes only into the returned copy and is not stored here. owes_nothing_more looks
    // at the status alone, so a protection that is not cancelled keeps the close owing.
    stored["cancel_error"] = cancelled.error().to_string();
    left.push_back(std::move(stored));
  }
  return left;
}

nlohmann::json with_flat_position_protections(const BrokerContext& context, nlohmann::json answer) {
  // The close has its outcome stored; what it owes is stored with it.
  if (const Status stopped = context.ledger.fault_point("closes.before-protection-cancels"); !stopped) {
    answer["protections_error"] = stopped.error().to_string();
    return answer;
  }
  Result<nlohmann::json> left = cancel_protections_of_flat_position(context, answer);
  if (!left) {
    answer["protections_error"] = left.error().to_string();
    return answer;
  }
  // Left owed when its store fails, the scheduler finds the cancels done and lets it go.
  if (owes_cancels(answer) && owes_nothing_more(answer, *left) && discharge_stored_close(context.ledger, answer)) {
    answer[kProtectionCancelsOwedKey] = false;
  }
  answer["protections"] = std::move(*left);
  return answer;
}

Status settle_owed_protection_cancels(const BrokerContext& context, nlohmann::json& close) {
  // A close that is not final returns success with its flag still true, so a later call can take
  // it up again.
  if (!owes_cancels(close) || !is_final_order(close)) return {};
  DURU_TRY_ASSIGN(const nlohmann::json left, cancel_protections_of_flat_position(context, close));
  // With one protection cancelled and another unknown, this returns the error and the flag stays.
  // The next call leaves out the cancelled one and asks again only for the other.
  if (!owes_nothing_more(close, left)) return EngineError("protection cancellation not yet confirmed");
  close[kProtectionCancelsOwedKey] = false;
  return {};
}

}  // namespace duru::trader

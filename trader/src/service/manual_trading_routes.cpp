// The manual trading routes.
#include "service/manual_trading_routes.hpp"

#include <nlohmann/json.hpp>

#include "broker/account_transport.hpp"
#include "broker/broker_records.hpp"
#include "broker/canonical_symbol.hpp"
#include "broker/durable_order_cancellation.hpp"
#include "broker/durable_order_submission.hpp"
#include "broker/durable_protection.hpp"
#include "broker/flat_position_protections.hpp"
#include "broker/protection_settlement.hpp"
#include "broker/request_fields.hpp"
#include "common/json_members.hpp"
#include "ledger/enabled_account.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"
#include "scheduler/account_takeover.hpp"
#include "service/confirmations.hpp"
#include "service/manual_trading_guard.hpp"
#include "service/service_state.hpp"
#include "wire/caller_operation_id.hpp"

namespace duru::trader {
namespace {

// A stored record's symbol and market against the request's: both markets are read the same way, so either
// one that cannot be read fails with that error.
Result<bool> same_target(const nlohmann::json& record, const nlohmann::json& body, const std::string& symbol) {
  DURU_TRY_ASSIGN(const Market record_market, read_market_field(record));
  DURU_TRY_ASSIGN(const Market market, read_market_field(body));
  // The symbol passed in must already be canonical, since it is compared as exact text with the
  // stored one.
  return member_text_equals(record, "symbol", symbol) && record_market == market;
}

// The record is looked up before the guard because the guard must be told the protection's
// operation ID, while the caller may have sent the order ID of one of its legs. The target is
// compared before the token is used, so a wrong symbol or market does not cost a confirmation.
Result<nlohmann::json> cancel_tracked_protection(ServiceState& state, const nlohmann::json& body,
                                                 std::string_view account_id, std::string_view order_id,
                                                 const std::string& symbol) {
  // Only protections that carry the id under one of the finder's keys can be found.
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> protections,
                  list_records_by_any_key(*state.ledger, std::string(kProtectionsKind),
                                          {RecordKey::OrderId, RecordKey::Operation, RecordKey::TakeProfitOrderId,
                                           RecordKey::StopLossOrderId},
                                          std::string(order_id)));
  // The key listing is not limited to an account, so this step narrows the candidates to the
  // requested one; an ID that exists only under another account is reported as untracked.
  std::optional<nlohmann::json> protection = find_account_record_by_any_id(protections, account_id, order_id);
  if (!protection) return EngineError("untracked protection: cancellation requires a locally persisted protection ID");
  DURU_TRY_ASSIGN(const bool same, same_target(*protection, body, symbol));
  if (!same) return EngineError("cancel symbol/market differs from tracked protection");
  // This is a view into the protection record, so it has to be used up before the record is moved
  // into the cancel request below.
  DURU_TRY_ASSIGN(const std::string_view operation_id, require_text_field(*protection, "operation_id"));
  // Naming the protection lets it stay active with its accepted legs while everything else of the
  // owner must still be settled.
  DURU_TRY(guard_manual_trading(state, body, std::string(operation_id)));
  DURU_TRY(consume_confirmation(state.confirmations, "cancel", body));
  return request_protection_cancel(state.broker, std::move(*protection));
}

// An order placed outside this system becomes a tracked, accepted order that may only be cancelled: its
// identity is proved by the venue first, and it is written once under the caller's operation ID.
Result<nlohmann::json> adopt_untracked_order(ServiceState& state, const nlohmann::json& body,
                                             const std::string& account_id, const std::string& order_id,
                                             const std::string& symbol) {
  // Reached only after the guard has passed and the "cancel" token is spent, so each failure in
  // here requires a new confirmation.
  DURU_TRY_ASSIGN(const Market market, read_market_field(body));
  DURU_TRY_ASSIGN(const std::optional<std::string> owner,
                  get_symbol_lock_owner(*state.ledger, account_id, std::string(market_word(market)), symbol));
  // The guard lets a paused, settled owner through, so ownership is tested again: an unknown order
  // on such a symbol must not enter the ledger beside the instance's own records.
  if (owner) return EngineError("external order cannot be adopted by a strategy instance");
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(*state.ledger, account_id));
  // Refused before a transport is opened, so an offline account never reaches the status request.
  if (loaded.account.environment == "offline") return EngineError("offline order not found");

  const AssetType asset_type = market_asset_type(market);
  DURU_TRY_ASSIGN(std::unique_ptr<ExchangeAdapter> adapter, open_account_transport(state.broker, account_id));
  // The venue's own words about an order it may not know are not shown: only that it was not verified.
  const Result<ExchangeOrderStatus> status = adapter->get_order_status(symbol, asset_type, order_id, std::nullopt);
  adapter.reset();
  if (!status) return EngineError("external order identity not verified");
  // The venue may spell the symbol in its own way, so its answer is normalized before it is
  // compared with the canonical one.
  DURU_TRY_ASSIGN(const std::string status_symbol, normalize_symbol(status->symbol));
  // Both the symbol and the order ID in the answer must be those requested; a reply about a
  // different order would otherwise be stored and then cancelled.
  if (status_symbol != symbol || status->exchange_order_id != order_id) {
    return EngineError("external order identity mismatch");
  }
  // The operation ID becomes the key of the new record, so it is required before the second
  // transport is opened for the instrument rules.
  DURU_TRY_ASSIGN(const std::string_view operation_id, require_text_field(body, "operation_id"));

  // The first transport was released after the status request, so a new one is opened here and
  // dropped again once the rules are read.
  DURU_TRY_ASSIGN(adapter, open_account_transport(state.broker, account_id));
  DURU_TRY_ASSIGN(const InstrumentRules rules, adapter->get_instrument_rules(symbol, asset_type));
  adapter.reset();
  // The venue's quantity is multiplied by the contract size before it is stored: 20 contracts of
  // 0.01 become 0.2.
  DURU_TRY_ASSIGN(const Decimal quantity, status->quantity.mul(rules.contract_size));

  // Identity, side and quantity come from the venue's answer, not from the caller. The null
  // instance keeps the guard from counting the order against a strategy, and an absent client
  // order ID is stored as null rather than left out.
  const nlohmann::json adopted = {
      {"operation_id", operation_id},
      {"account_id", account_id},
      {"symbol", symbol},
      {"asset_type", market_word(market)},
      {"exchange_order_id", status->exchange_order_id},
      {"client_order_id", status->client_order_id ? nlohmann::json(*status->client_order_id) : nlohmann::json()},
      {"status", kOrderAccepted},
      {"action", "open"},
      {"side", variant_name(status->side)},
      {"quantity", quantity.to_string()},
      {"instance_id", nullptr},
      {"external_cancel_only", true},
  };
  // An existing record under this operation ID is not replaced. The refusal comes before the
  // cancel is sent, so a reused ID leaves the venue's order untouched.
  DURU_TRY_ASSIGN(const bool inserted,
                  insert_record_once(*state.ledger, std::string(kOrdersKind), std::string(operation_id), adopted));
  if (!inserted) return EngineError("cancellation operation ID reused");
  return adopted;
}

Result<nlohmann::json> cancel_order(ServiceState& state, const nlohmann::json& body, const std::string& account_id,
                                    const std::string& order_id, const std::string& symbol) {
  // No protection is named, so nothing is exempt: on an owned symbol, even an accepted leg of the
  // owner's protection blocks this path and has to be cancelled through its protection.
  DURU_TRY(guard_manual_trading(state, body, std::nullopt));
  // Spent before the order is looked up, because adopting an unknown order contacts the venue and
  // writes to the ledger. A symbol or market mismatch found later therefore costs the token.
  DURU_TRY(consume_confirmation(state.confirmations, "cancel", body));
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> orders,
                  list_records_by_any_key(*state.ledger, std::string(kOrdersKind),
                                          {RecordKey::ExchangeOrder, RecordKey::Operation}, order_id));
  // As with protections, the listing spans accounts, and the finder picks the order that belongs
  // to the requested one.
  std::optional<nlohmann::json> order = find_account_order_by_exchange_id(orders, account_id, order_id);
  if (!order) {
    DURU_TRY_ASSIGN(order, adopt_untracked_order(state, body, account_id, order_id, symbol));
  }
  // Tracked and newly adopted orders meet in this check, so no record reaches the cancel without
  // matching the requested symbol and market.
  DURU_TRY_ASSIGN(const bool same, same_target(*order, body, symbol));
  if (!same) return EngineError("cancel symbol/market differs from tracked order");
  return cancel_durable_order(state.broker, std::move(*order));
}

}  // namespace

Result<nlohmann::json> manual_order_route(ServiceState& state, const nlohmann::json& body) {
  DURU_TRY(check_caller_operation_id(body));
  // The body keeps its confirmation token, since the broker is the one to consume it; the
  // protection and close routes strip theirs because they consume it themselves.
  return submit_durable_order(state.broker, body, std::nullopt);
}

Result<nlohmann::json> manual_protection_route(ServiceState& state, const nlohmann::json& body) {
  DURU_TRY(check_caller_operation_id(body));
  // Even a null value is refused. Further down this member is read as the owner set by the server,
  // so a caller's value on an unowned symbol would be taken for a real owner.
  if (find_member(body, "instance_id") != nullptr) return EngineError("instance ownership is server controlled");
  DURU_TRY(guard_manual_trading(state, body, std::nullopt));
  DURU_TRY(consume_confirmation(state.confirmations, "tpsl", body));
  // The token is checked against the body as received; from here on a copy without it is used,
  // which is also the one that gains the owner's fields.
  nlohmann::json protection = strip_confirmation_token(body);
  DURU_TRY(check_manual_protection_on_owned_symbol(state, protection));
  // The member is text only if the check above found an owner, so a protection on an unowned
  // symbol skips the take-over check.
  if (const nlohmann::json* owner = find_member(protection, "instance_id"); owner != nullptr && owner->is_string()) {
    DURU_TRY(verify_instance_ownership(state.broker, owner->get<std::string>()));
  }
  return place_protection(state.broker, protection);
}

Result<nlohmann::json> manual_cancel_route(ServiceState& state, const nlohmann::json& body) {
  DURU_TRY(check_caller_operation_id(body));
  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(body, "account_id"));
  DURU_TRY_ASSIGN(const std::string_view order_id, require_text_field(body, "order_id"));
  DURU_TRY_ASSIGN(const std::string_view symbol_text, require_text_field(body, "symbol"));
  // Normalized once here, because both cancel paths compare it as exact text with stored records.
  DURU_TRY_ASSIGN(const std::string symbol, normalize_symbol(symbol_text));
  const nlohmann::json* kind = find_member(body, "order_kind");
  // The match is case sensitive and any other value falls through: "Conditional" or a number is
  // handled as an ordinary order.
  if (kind != nullptr && kind->is_string() && *kind == "conditional") {
    return cancel_tracked_protection(state, body, account_id, order_id, symbol);
  }
  return cancel_order(state, body, std::string(account_id), std::string(order_id), symbol);
}

Result<nlohmann::json> close_position_route(ServiceState& state, const nlohmann::json& body) {
  DURU_TRY(check_caller_operation_id(body));
  // With no protection named, an owned symbol must have its protections cancelled before the
  // close; the cancels made after the fill do not replace that step.
  DURU_TRY(guard_manual_trading(state, body, std::nullopt));
  DURU_TRY(consume_confirmation(state.confirmations, "position.close", body));
  // The "position.close" token is used up, so it is removed to make room for the order's own token
  // further down.
  nlohmann::json order = strip_confirmation_token(body);
  // Overwrites whatever action and order type the caller sent, so this route cannot open exposure
  // through an "open" action or leave a resting limit order.
  order["action"] = "close";
  order["order_type"] = "market";
  // Stored with the close before its send: a kill after its fill leaves the cancels of the position's
  // protections owed, and the scheduler carries them out.
  order = owing_protection_cancels(std::move(order));
  // The close's own order is covered by the close's confirmation: its token is held at once, so it needs no room
  // among the pending ones (a close must go through when the store is full).
  DURU_TRY_ASSIGN(const ConfirmationClaim own, hold_confirmation(state.confirmations, "order", order));
  order["confirmation_token"] = own.token();
  // A failed submission returns here, so the standing protections are not touched by the next
  // step.
  DURU_TRY_ASSIGN(nlohmann::json closed, submit_durable_order(state.broker, order, std::nullopt));
  return with_flat_position_protections(state.broker, std::move(closed));
}

}  // namespace duru::trader

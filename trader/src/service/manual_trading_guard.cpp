// The rules of manual trading on instance-owned symbols.
#include "service/manual_trading_guard.hpp"

#include <nlohmann/json.hpp>

#include "broker/broker_records.hpp"
#include "broker/canonical_symbol.hpp"
#include "broker/durable_protection.hpp"
#include "broker/protection_leg_keys.hpp"
#include "broker/protection_settlement.hpp"
#include "broker/request_fields.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"
#include "ledger/instance_ledger_summary.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"
#include "service/service_state.hpp"

namespace duru::trader {
namespace {

// One shared null that outlives every call, so a lookup can return a reference even when the key
// is absent.
const nlohmann::json kNull = nullptr;

// Gives a missing key the same value as an explicit null, so callers can compare members without
// testing for presence. The reference points into the object, which must outlive it; passing a
// temporary would leave it dangling.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* found = find_member(object, key);
  return found == nullptr ? kNull : *found;
}

// Keeps two failures apart: a ledger read error is passed on as it is, while an absent record
// becomes the caller's own text. Both mean that a lock names an owner whose state cannot be
// judged, so no check goes on without the record.
Result<nlohmann::json> load_owner(Ledger& ledger, const std::string& owner, std::string_view missing) {
  DURU_TRY_ASSIGN(std::optional<nlohmann::json> instance, get_record(ledger, "instances", owner));
  if (!instance) return EngineError(std::string(missing));
  return std::move(*instance);
}

// The order is an accepted leg of the named protection: same operation, target and leg identifiers.
bool is_leg_of(const nlohmann::json& order, const nlohmann::json& protection, const std::string& operation_id) {
  // An order of the protection in any state but accepted is not exempt, so a leg that is still
  // being sent or cancelled keeps blocking the guard.
  if (!member_text_equals(order, "status", kOrderAccepted) ||
      !member_text_equals(order, "protection_operation_id", operation_id)) {
    return false;
  }
  // The members are compared as JSON values, so text never equals a number or null.
  for (const std::string_view key : {"account_id", "symbol", "asset_type"}) {
    if (member(order, key) != member(protection, key)) return false;
  }
  // Each leg must match on all three identifiers together. For operation "op1" and a leg named
  // "x", the order's own operation ID has to be "op1:x", and both its exchange and client order
  // IDs must be those stored under that leg.
  for (const std::string_view leg : kProtectionLegs) {
    // The text tests on these two IDs matter because a missing member reads as null and null
    // equals null: without them, an order with no exchange ID would match a leg that has none
    // either.
    const nlohmann::json& exchange_id = member(protection, leg_key(leg, "order_id"));
    const nlohmann::json& client_id = member(protection, leg_key(leg, "client_order_id"));
    if (member_text_equals(order, "operation_id", operation_id + ":" + std::string(leg)) && exchange_id.is_string() &&
        exchange_id == member(order, "exchange_order_id") && client_id.is_string() &&
        client_id == member(order, "client_order_id")) {
      return true;
    }
  }
  return false;
}

// The named protection is the owner's, on the request's account, symbol and market.
Status check_named_protection(Ledger& ledger, const std::string& operation_id, const std::string& owner,
                              std::string_view account_id, const std::string& symbol, Market market,
                              nlohmann::json& protection) {
  // Fills the caller's record, which the guard later hands to the leg test. It is filled before
  // the ownership checks below, so the caller may use it only when this function succeeds.
  DURU_TRY_ASSIGN(protection, load_protection(ledger, operation_id));
  DURU_TRY_ASSIGN(const Market protection_market, read_market_field(protection));
  if (!member_text_equals(protection, "instance_id", owner) ||
      !member_text_equals(protection, "account_id", account_id) ||
      !member_text_equals(protection, "symbol", symbol) || protection_market != market) {
    return EngineError("protection does not belong to the paused symbol owner");
  }
  return {};
}

// The refusal over a protection of the owner that is still in force, naming it and the cancel that settles it.
EngineError owned_protection_refusal(const nlohmann::json& protection) {
  // A member that is not text is printed as JSON, so a record with a missing status still yields a
  // readable refusal ("is null") instead of throwing on the conversion.
  const nlohmann::json& operation_id = member(protection, "operation_id");
  const nlohmann::json& status = member(protection, "status");
  const std::string name = operation_id.is_string() ? operation_id.get<std::string>() : operation_id.dump();
  return EngineError(
      "cancel and confirm the owned protection before manual position changes; unknown protection requires "
      "reconciliation (protection " + name + " is " + (status.is_string() ? status.get<std::string>() : status.dump()) +
      "; cancel it with \"order_id\":\"" + name + "\",\"order_kind\":\"conditional\")");
}

}  // namespace

Status guard_manual_trading(ServiceState& state, const nlohmann::json& request,
                            const std::optional<std::string>& protection_operation_id) {
  Ledger& ledger = *state.ledger;
  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(request, "account_id"));
  DURU_TRY_ASSIGN(const std::string_view symbol_text, require_text_field(request, "symbol"));
  // The lock is looked up by the canonical symbol, so another spelling of the same instrument must
  // be normalized first or its owner would not be found.
  DURU_TRY_ASSIGN(const std::string symbol, normalize_symbol(symbol_text));
  DURU_TRY_ASSIGN(const Market market, read_market_field(request));
  DURU_TRY_ASSIGN(const std::optional<std::string> owner,
                  get_symbol_lock_owner(ledger, std::string(account_id), std::string(market_word(market)), symbol));
  if (!owner) return {};
  DURU_TRY_ASSIGN(const nlohmann::json instance, load_owner(ledger, *owner, "instance lock requires reconciliation"));
  // A missing or non-text status fails this test too, so an owner in an unclear state is refused
  // like a running one.
  if (!member_text_equals(instance, "status", "paused")) {
    return EngineError("pause and reconcile the strategy before manual trading this symbol");
  }
  // Stays null unless a protection is named. The loop below tests the ID before it calls the leg
  // test, so the null record is never compared.
  nlohmann::json protection;
  if (protection_operation_id) {
    DURU_TRY(check_named_protection(ledger, *protection_operation_id, *owner, account_id, symbol, market, protection));
  }

  // Final orders and cancelled protections pass, so only the unsettled ones are read.
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> orders, list_unsettled_records(ledger, std::string(kOrdersKind)));
  for (const nlohmann::json& order : orders) {
    // The list is requested by kind alone, so orders of other instances, and manual ones without
    // an instance, are skipped here. An owner's order on a different symbol still blocks, since
    // the symbol is not compared.
    if (!member_text_equals(order, "instance_id", *owner) || is_final_order(order)) continue;
    // Cancelling a protection would be impossible if its own resting legs counted as pending
    // orders, so accepted legs of the named one are passed over.
    if (protection_operation_id && is_leg_of(order, protection, *protection_operation_id)) continue;
    return EngineError("pending entry, close or cancellation has not been confirmed");
  }
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> protections,
                  list_unsettled_records(ledger, std::string(kProtectionsKind)));
  for (const nlohmann::json& other : protections) {
    // Cancelled is the one status that clears a protection of the owner in general; the named one
    // gets a further exception below.
    if (!member_text_equals(other, "instance_id", *owner) || member_text_equals(other, "status", kOrderCancelled)) {
      continue;
    }
    // The named protection passes only while active. If its status is something else and not
    // cancelled, it falls through to the refusal, which then names the very protection the caller
    // asked to cancel.
    if (protection_operation_id && member_text_equals(other, "operation_id", *protection_operation_id) &&
        member_text_equals(other, "status", kProtectionActive)) {
      continue;
    }
    // The first blocking protection ends the check, so an owner with two of them learns of the
    // second only after settling the first.
    return owned_protection_refusal(other);
  }
  return {};
}

// Works out the owner, then tests state, action, size and direction in that order. The request is
// written to only after the last test, so a refusal leaves it as it came.
Result<std::optional<std::string>> check_manual_trade_on_owned_symbol(ServiceState& state, nlohmann::json& request) {
  Ledger& ledger = *state.ledger;
  DURU_TRY_ASSIGN(const std::string_view symbol_text, require_text_field(request, "symbol"));
  DURU_TRY_ASSIGN(const std::string symbol, normalize_symbol(symbol_text));
  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(request, "account_id"));
  const std::string market = member_text_equals(request, "asset_type", "spot") ? "spot" : "swap";
  DURU_TRY_ASSIGN(const std::optional<std::string> owner,
                  get_symbol_lock_owner(ledger, std::string(account_id), market, symbol));
  if (!owner) return owner;
  DURU_TRY_ASSIGN(const nlohmann::json instance, load_owner(ledger, *owner, "locked instance not found"));
  // Only a JSON true counts as a requested stop; an absent or null member lets a paused owner
  // through.
  if (!member_text_equals(instance, "status", "paused") || member(instance, "stop_requested") == true) {
    return EngineError("pause and reconcile before manual reduction");
  }
  if (!member_text_equals(request, "action", "close")) {
    return EngineError(
        "manual new exposure on an instance-owned symbol is forbidden; stop this instance before a separate manual "
        "position");
  }
  DURU_TRY_ASSIGN(const nlohmann::json summary, summarize_instance_ledger(ledger, instance, Decimal()));
  DURU_TRY_ASSIGN(const Decimal position, require_decimal_field(summary, "quantity"));
  // The zero case needs its own test: a request for quantity 0 would pass the size comparison
  // below, as 0 is not greater than 0.
  if (position.is_zero()) return EngineError("manual close exceeds this instance's confirmed inventory");
  DURU_TRY_ASSIGN(const Decimal quantity, require_decimal_field(request, "quantity"));
  // The inventory is signed, so its size is compared. With a position of -1.5, a request for 2 is
  // refused and one for 1.5 passes.
  if (quantity > position.abs()) return EngineError("manual close exceeds this instance's confirmed inventory");
  // A negative position is closed by buying and a positive one by selling. For -1.5 the side must
  // therefore be "buy"; "sell" would add to the position.
  if (!member_text_equals(request, "side", position.is_negative() ? "buy" : "sell")) {
    return EngineError("manual close direction differs from instance inventory");
  }
  // Replaces any entry ID the caller sent, so the order is tied to the entry the ledger summary
  // reports.
  request["entry_id"] = member(summary, "entry_id");
  return owner;
}

Status check_manual_protection_on_owned_symbol(ServiceState& state, nlohmann::json& request) {
  Ledger& ledger = *state.ledger;
  // The request may name the position it protects ("long") or the closing side ("sell"); the owner's inventory
  // is checked against the closing side either way. Other words are left for the placement to refuse.
  nlohmann::json as_close = request;
  // The close check runs on a copy because it needs an action and a closing side that the
  // protection request may not carry, and it writes an entry ID. None of these changes reach the
  // real request.
  as_close["action"] = "close";
  if (const nlohmann::json* side = find_member(request, "side"); side != nullptr && side->is_string()) {
    if (const std::optional<std::string_view> closing = protection_closing_side(side->get_ref<const std::string&>())) {
      as_close["side"] = *closing;
    }
  }
  // Rejects a protection larger than the inventory or on the wrong side; for a long position, a
  // side given as "long" has become "sell" by now.
  DURU_TRY_ASSIGN(const std::optional<std::string> owner, check_manual_trade_on_owned_symbol(state, as_close));
  if (!owner) return {};
  // The close check returns only the owner's name, so the record and its summary are loaded again
  // to get the quantity and the entry ID.
  DURU_TRY_ASSIGN(const nlohmann::json instance, load_owner(ledger, *owner, "locked instance missing"));
  DURU_TRY_ASSIGN(const nlohmann::json summary, summarize_instance_ledger(ledger, instance, Decimal()));
  DURU_TRY_ASSIGN(const Decimal quantity, require_decimal_field(request, "quantity"));
  DURU_TRY_ASSIGN(const Decimal position, require_decimal_field(summary, "quantity"));
  // The close check has already refused anything above the position, so this refuses anything
  // below it: with a position of 1.5, a quantity of 1 passes as a close but fails here.
  if (quantity != position.abs()) return EngineError("instance protection must cover its full confirmed inventory");
  // Ownership is written only now, after every test has passed; the protection route reads this
  // member to decide whether the owner's take-over check is needed.
  request["instance_id"] = *owner;
  request["entry_id"] = member(summary, "entry_id");
  return {};
}

}  // namespace duru::trader

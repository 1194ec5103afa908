// Protection reconciliation and cancellation.
#include "broker/protection_settlement.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "broker/account_transport.hpp"
#include "broker/broker_records.hpp"
#include "broker/canonical_symbol.hpp"
#include "broker/fill_ingestion.hpp"
#include "broker/order_reconciliation.hpp"
#include "broker/protection_leg_keys.hpp"
#include "broker/request_fields.hpp"
#include "broker/send_window.hpp"
#include "common/json_members.hpp"
#include "exchanges/reconciliation/exchange_order_status.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "ledger/enabled_account.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/records.hpp"
#include "wire/cancel_tpsl_request.hpp"

namespace duru::trader {
namespace {

constexpr std::string_view kUnverified = "protection/child-fill outcome requires verified reconciliation";

std::optional<std::string> text_or_none(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = find_member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

nlohmann::json member_or_null(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = find_member(object, key);
  return value == nullptr ? nlohmann::json(nullptr) : *value;
}

bool leg_status_is(const nlohmann::json& protection, std::string_view leg, std::string_view status) {
  return member_text_equals(protection, leg_key(leg, "status"), status);
}

// The stored fills of both legs, take-profit first. A leg that never existed has none.
Result<std::vector<nlohmann::json>> stored_leg_fills(Ledger& ledger, const nlohmann::json& protection) {
  std::vector<nlohmann::json> fills;
  for (const std::string_view leg : kProtectionLegs) {
    DURU_TRY_ASSIGN(const nlohmann::json leg_order, build_order_record(protection, leg));
    DURU_TRY_ASSIGN(std::vector<nlohmann::json> leg_fills, list_order_fills(ledger, leg_order));
    for (nlohmann::json& fill : leg_fills) fills.push_back(std::move(fill));
  }
  return fills;
}

// The venue's answer must name this owner's leg: the instrument, the closing side and the quantity the owner
// stored, in base units.
Status check_leg_identity(const nlohmann::json& protection, const ExchangeOrderStatus& answer,
                          const Decimal& contract_size) {
  const Result<std::string> venue_symbol = normalize_symbol(answer.symbol);
  DURU_TRY_ASSIGN(const std::string_view record_symbol, require_text_field(protection, "symbol"));
  const Result<std::string> own_symbol = normalize_symbol(record_symbol);
  DURU_TRY_ASSIGN(const std::string_view side, require_text_field(protection, "side"));
  const std::string_view answered_side = answer.side == OrderSide::Sell ? "sell" : "buy";
  if (!venue_symbol || !own_symbol || *venue_symbol != *own_symbol || side != answered_side) {
    return EngineError("protection identity mismatch");
  }
  const nlohmann::json* quantity_text = find_member(protection, "quantity");
  if (quantity_text == nullptr || !quantity_text->is_string()) {
    return EngineError("quantity must be a decimal string");
  }
  DURU_TRY_ASSIGN(const Decimal quantity, parse_decimal_text(quantity_text->get_ref<const std::string&>()));
  DURU_TRY_ASSIGN(const Decimal converted, answer.quantity.mul(contract_size));
  if (converted != quantity) return EngineError("protection quantity differs from this owner's durable intent");
  return {};
}

// A leg the venue does not know. One that was never acknowledged (no order ID) and whose write the venue can
// no longer accept was never placed: it is final as "rejected", with the evidence. One whose write may still
// arrive is waiting (true): it stays "unknown" and the protection with it, without failing the others. Any
// other lookup failure, or the absence of a leg the venue once acknowledged, proves nothing and fails.
Result<bool> settle_absent_leg(const BrokerContext& context, const LoadedAccount& loaded, nlohmann::json& protection,
                               std::string_view leg, const EngineError& lookup) {
  constexpr std::string_view kNotVerified = "protection leg not found/verified; absence is not cancellation";
  const std::optional<std::int64_t> ended = request_acceptance_end_ms(protection, loaded.account.exchange);
  if (!is_order_absent(lookup) || text_or_none(protection, leg_key(leg, "order_id")) || !ended) {
    return EngineError(std::string(kNotVerified));
  }
  const std::int64_t now_ms = broker_now_ms(context);
  if (now_ms <= *ended) {
    protection[leg_key(leg, "status")] = kOrderUnknown;
    return true;
  }
  protection[leg_key(leg, "status")] = kOrderRejected;
  protection[leg_key(leg, "error")] = "not placed at the venue";
  protection[leg_key(leg, "not_placed_evidence")] = absence_evidence(lookup.to_string(), now_ms, *ended);
  return false;
}

// Proves and settles every existing leg, noting each leg's outcome in the record as it goes, then derives
// the protection's status and stores it. A failure leaves the record as far as it got.
Result<std::vector<nlohmann::json>> settle_legs(const BrokerContext& context, const LoadedAccount& loaded,
                                                nlohmann::json& protection) {
  DURU_TRY(require_text_field(protection, "account_id"));
  DURU_TRY_ASSIGN(const std::string_view symbol_view, require_text_field(protection, "symbol"));
  const std::string symbol(symbol_view);
  DURU_TRY_ASSIGN(const Market market, read_market_field(protection));
  DURU_TRY_ASSIGN(const std::unique_ptr<ExchangeAdapter> adapter, open_loaded_account_transport(context, loaded));
  DURU_TRY_ASSIGN(const InstrumentRules rules, adapter->get_instrument_rules(symbol, market_asset_type(market)));
  if (!(rules.contract_size > Decimal())) return EngineError("protection conversion not verified");

  std::vector<nlohmann::json> fills;
  bool open = false;
  bool waiting = false;  // a leg absent from the venue whose write may still be accepted
  for (const std::string_view leg : kProtectionLegs) {
    if (!protection_leg_exists(protection, leg)) continue;
    // A rejected leg was never placed: there is nothing at the venue to find.
    if (leg_status_is(protection, leg, kOrderRejected)) continue;
    DURU_TRY_ASSIGN(nlohmann::json leg_order, build_order_record(protection, leg));
    const Result<ExchangeOrderStatus> answer =
        adapter->get_order_status(symbol, market_asset_type(market), text_or_none(leg_order, "exchange_order_id"),
                                  text_or_none(leg_order, "client_order_id"));
    if (!answer) {
      DURU_TRY_ASSIGN(const bool pending, settle_absent_leg(context, loaded, protection, leg, answer.error()));
      waiting = waiting || pending;
      continue;
    }
    DURU_TRY(check_leg_identity(protection, *answer, rules.contract_size));
    protection[leg_key(leg, "order_id")] = answer->exchange_order_id;
    leg_order["exchange_order_id"] = answer->exchange_order_id;

    DURU_TRY_ASSIGN(std::vector<nlohmann::json> leg_fills, reconcile_order(context, leg_order));
    const std::optional<std::string> status = text_or_none(leg_order, "status");
    protection[leg_key(leg, "status")] = status ? *status : std::string(kOrderUnknown);
    protection[leg_key(leg, "child_order_ids")] = member_or_null(leg_order, "child_order_ids");
    if (!is_final_leg_status(protection, leg)) open = true;
    for (nlohmann::json& fill : leg_fills) fills.push_back(std::move(fill));
    DURU_TRY_ASSIGN(const std::string_view leg_operation, require_text_field(leg_order, "operation_id"));
    DURU_TRY(put_record(context.ledger, std::string(kOrdersKind), std::string(leg_operation), leg_order));
  }
  // A leg proven absent beside an open one leaves the protection short of what it asked for: not "active".
  bool missing = false;
  for (const std::string_view leg : kProtectionLegs) missing = missing || is_missing_leg(protection, leg);
  protection["status"] = waiting || (open && missing) ? kOrderUnknown : open ? kProtectionActive : kOrderCancelled;
  protection["reconciliation_complete"] = !open && !waiting;
  note_legs_not_at_venue(protection);
  protection["reconciled_at"] = system_wall_clock_ms();
  DURU_TRY_ASSIGN(const std::string_view operation_id, require_text_field(protection, "operation_id"));
  DURU_TRY(put_record(context.ledger, std::string(kProtectionsKind), std::string(operation_id), protection));
  return fills;
}

// Offline: each priced leg's child order (if the fixture stored one) is cancelled unless final, and the
// protection ends "cancelled" at once.
Status cancel_offline_protection(Ledger& ledger, nlohmann::json& protection, const std::string& operation_id) {
  for (const std::string_view leg : kProtectionLegs) {
    if (!protection_leg_exists(protection, leg) || leg_status_is(protection, leg, kOrderRejected)) continue;
    const std::string leg_operation = operation_id + ":" + std::string(leg);
    DURU_TRY_ASSIGN(std::optional<nlohmann::json> child, get_record(ledger, std::string(kOrdersKind), leg_operation));
    if (child) {
      if (!member_text_equals(*child, "protection_operation_id", operation_id) ||
          member_or_null(*child, "instance_id") != member_or_null(protection, "instance_id")) {
        return EngineError("protection child ownership differs");
      }
      const std::optional<std::string> status = text_or_none(*child, "status");
      if (!status || !is_terminal_order_status(*status)) {
        (*child)["status"] = kOrderCancelled;
        DURU_TRY(put_record(ledger, std::string(kOrdersKind), leg_operation, *child));
      }
      // A leg whose fill was stored before its protection was rewritten did fill: the record says so.
      if (status == kOrderFilled) protection[leg_key(leg, "status")] = kOrderFilled;
    }
    if (!leg_status_is(protection, leg, kOrderFilled)) protection[leg_key(leg, "status")] = kOrderCancelled;
  }
  protection["status"] = kOrderCancelled;
  protection["reconciliation_complete"] = true;
  protection["reconciled_at"] = system_wall_clock_ms();
  DURU_TRY(put_record(ledger, std::string(kProtectionsKind), operation_id, protection));
  DURU_TRY(append_event(ledger, "protection", protection));
  return {};
}

// One leg's cancel request: the record with the venue's routing and the other leg's identifiers removed.
Result<CancelTpSlRequest> leg_cancel_request(const nlohmann::json& protection, const LoadedAccount& loaded,
                                             std::string_view leg) {
  const std::string_view other = leg == kTakeProfitLeg ? kStopLossLeg : kTakeProfitLeg;
  nlohmann::json wire = protection;
  wire["exchange"] = loaded.account.exchange;
  wire["testnet"] = loaded.account.environment == "demo";
  wire[leg_key(other, "order_id")] = nullptr;
  wire[leg_key(other, "client_order_id")] = nullptr;
  return cancel_tpsl_request_from_json(std::move(wire));
}

Status store_protection(Ledger& ledger, const std::string& operation_id, const nlohmann::json& protection) {
  return put_record(ledger, std::string(kProtectionsKind), operation_id, protection);
}

}  // namespace

Result<std::vector<nlohmann::json>> reconcile_protection(const BrokerContext& context, nlohmann::json& protection) {
  DURU_TRY_ASSIGN(const std::string_view operation_view, require_text_field(protection, "operation_id"));
  const std::string operation_id(operation_view);
  DURU_TRY_ASSIGN(const std::string_view account_view, require_text_field(protection, "account_id"));
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(context.ledger, std::string(account_view)));
  DURU_TRY_ASSIGN(const std::optional<nlohmann::json> stored,
                  get_record(context.ledger, std::string(kProtectionsKind), operation_id));
  if (loaded.account.environment == "offline") {
    if (stored) protection = *stored;
    return stored_leg_fills(context.ledger, protection);
  }
  if (stored && member_text_equals(*stored, "status", kOrderCancelled) &&
      member_or_null(*stored, "reconciliation_complete") == true) {
    protection = *stored;
    return stored_leg_fills(context.ledger, protection);
  }

  Result<std::vector<nlohmann::json>> settled = settle_legs(context, loaded, protection);
  if (settled) return settled;
  protection["status"] = kOrderUnknown;
  protection["reconciliation_complete"] = false;
  protection["error"] = kUnverified;
  DURU_TRY(store_protection(context.ledger, operation_id, protection));
  return settled.error();
}

namespace {

// The cancellation's steps; `sent` turns true as the first leg's cancel request is made, whatever comes of it.
Status cancel_protection_steps(const BrokerContext& context, nlohmann::json& protection, bool& sent) {
  DURU_TRY_ASSIGN(const std::string_view account_view, require_text_field(protection, "account_id"));
  const std::string account_id(account_view);
  DURU_TRY_ASSIGN(const std::string_view operation_view, require_text_field(protection, "operation_id"));
  const std::string operation_id(operation_view);
  if (member_text_equals(protection, "status", kOrderCancelled)) return {};
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(context.ledger, account_id));
  if (loaded.account.environment == "offline") {
    return cancel_offline_protection(context.ledger, protection, operation_id);
  }

  DURU_TRY(reconcile_protection(context, protection));
  if (member_text_equals(protection, "status", kOrderCancelled)) return {};
  DURU_TRY_ASSIGN(const std::unique_ptr<ExchangeAdapter> adapter, open_loaded_account_transport(context, loaded));
  // The intent to cancel is durable before the venue is reached.
  protection["status"] = kOrderUnknown;
  protection["cancellation_requested"] = true;
  DURU_TRY(store_protection(context.ledger, operation_id, protection));
  for (const std::string_view leg : kProtectionLegs) {
    if (!protection_leg_exists(protection, leg) || is_final_leg_status(protection, leg)) continue;
    // The reconciliation found every leg the venue holds and noted its order ID; a leg without one is not at
    // the venue (yet), so there is nothing to cancel and the reconciliation settles it.
    if (!text_or_none(protection, leg_key(leg, "order_id"))) continue;
    DURU_TRY_ASSIGN(const CancelTpSlRequest request, leg_cancel_request(protection, loaded, leg));
    sent = true;
    if (!adapter->cancel_tpsl(request)) {
      protection["error"] = "protection cancellation uncertain; query before another action";
      DURU_TRY(store_protection(context.ledger, operation_id, protection));
      return EngineError("protection cancellation not confirmed");
    }
  }
  DURU_TRY(reconcile_protection(context, protection));
  if (!member_text_equals(protection, "status", kOrderCancelled)) {
    return EngineError("protection cancellation acknowledged but not yet confirmed");
  }
  DURU_TRY(append_event(context.ledger, "protection", protection));
  return {};
}

}  // namespace

Status cancel_protection(const BrokerContext& context, nlohmann::json& protection) {
  bool sent = false;
  return cancel_protection_steps(context, protection, sent);
}

Result<nlohmann::json> request_protection_cancel(const BrokerContext& context, nlohmann::json protection) {
  DURU_TRY_ASSIGN(const std::string_view operation_view, require_text_field(protection, "operation_id"));
  const std::string operation_id(operation_view);
  // An earlier request (one a kill cut short, say) may have sent the cancel already: the stored record says so.
  DURU_TRY_ASSIGN(const std::optional<nlohmann::json> before,
                  get_record(context.ledger, std::string(kProtectionsKind), operation_id));
  const bool requested_before = before && member_or_null(*before, "cancellation_requested") == true &&
                                member_or_null(*before, "account_id") == member_or_null(protection, "account_id");
  bool sent = false;
  const Status cancelled = cancel_protection_steps(context, protection, sent);
  if (cancelled.ok()) return protection;
  if (!sent && !requested_before) return cancelled.error();
  // A cancel request went out, from this request or an earlier one: its outcome is the record's to tell, as the
  // steps stored it.
  DURU_TRY_ASSIGN(std::optional<nlohmann::json> stored,
                  get_record(context.ledger, std::string(kProtectionsKind), operation_id));
  if (!stored) return cancelled.error();
  return std::move(*stored);
}

namespace {

// The leg went off at the venue: it filled (in part or whole), or it triggered into orders of its own, which
// may since have ended unfilled (a reduce-only order with no position left to reduce).
bool leg_has_fired(const nlohmann::json& protection, std::string_view leg) {
  if (leg_status_is(protection, leg, kOrderFilled) || leg_status_is(protection, leg, kOrderPartiallyFilled)) {
    return true;
  }
  const nlohmann::json* children = find_member(protection, leg_key(leg, "child_order_ids"));
  return children != nullptr && children->is_array() && !children->empty();
}

}  // namespace

Result<std::vector<nlohmann::json>> reconcile_standalone_protection(const BrokerContext& context,
                                                                    nlohmann::json& protection) {
  DURU_TRY_ASSIGN(std::vector<nlohmann::json> fills, reconcile_protection(context, protection));
  if (member_text_equals(protection, "status", kOrderCancelled)) return fills;
  // A cancel already asked for is left to its own settlement: a cancel that went out is not sent again here.
  if (member_or_null(protection, "cancellation_requested") == true) return fills;
  bool fired = false;
  for (const std::string_view leg : kProtectionLegs) {
    fired = fired || (protection_leg_exists(protection, leg) && leg_has_fired(protection, leg));
  }
  if (fired) DURU_TRY(cancel_protection(context, protection));
  return fills;
}

Result<std::vector<nlohmann::json>> list_incomplete_protections(Ledger& ledger, std::string_view account_id,
                                                                std::optional<std::string_view> symbol) {
  DURU_TRY_ASSIGN(std::vector<nlohmann::json> protections,
                  list_unsettled_records(ledger, std::string(kProtectionsKind)));
  std::vector<nlohmann::json> incomplete;
  for (nlohmann::json& protection : protections) {
    const nlohmann::json* missing = find_member(protection, "missing_legs");
    if (!member_text_equals(protection, "account_id", account_id) ||
        (symbol && !member_text_equals(protection, "symbol", *symbol)) ||
        member_text_equals(protection, "status", kOrderCancelled) || missing == nullptr || !missing->is_array() ||
        missing->empty()) {
      continue;
    }
    incomplete.push_back(std::move(protection));
  }
  return incomplete;
}

Result<nlohmann::json> load_protection(Ledger& ledger, const std::string& operation_id) {
  DURU_TRY_ASSIGN(std::optional<nlohmann::json> stored,
                  get_record(ledger, std::string(kProtectionsKind), operation_id));
  if (!stored) return EngineError("protection identity not found");
  return std::move(*stored);
}

}  // namespace duru::trader

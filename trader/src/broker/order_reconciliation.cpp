// Order reconciliation.
#include "broker/order_reconciliation.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "broker/account_transport.hpp"
#include "broker/broker_records.hpp"
#include "broker/canonical_symbol.hpp"
#include "broker/durable_order_cancellation.hpp"
#include "broker/fill_ingestion.hpp"
#include "broker/order_status_map.hpp"
#include "broker/record_predicates.hpp"
#include "broker/request_fields.hpp"
#include "broker/send_window.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"
#include "exchanges/reconciliation/exchange_order_status.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "exchanges/venues/ascii_case.hpp"
#include "ledger/enabled_account.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_values.hpp"
#include "ledger/records.hpp"

namespace duru::trader {
namespace {

// Brings a stored order record up to date and returns the fills the ledger holds for it.
// reconcile_order picks the route: a settled record is returned as stored, a prepared one or a
// paper one is settled from the ledger alone, and the rest go through reconcile_with_venue. That
// route collects instrument rules, order state and executions, checks them, enters the executions
// and derives the order's totals from the stored fills. The functions edit one shared `order`
// object in place, so fields set before a failing step are still there when reconcile_order stores
// the order as unknown.
constexpr std::string_view kReconciliationRequired =
    "complete verified order/fill reconciliation required; never resend this operation";

// A value of another JSON type counts as missing, but an empty string counts as present and takes
// part in the identity checks.
std::optional<std::string> optional_text(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = find_member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Only the JSON boolean true counts; the text "true", the number 1 and null all give false.
bool is_true(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = find_member(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}


// Starting from an explicit array makes an empty list store as [] and not as null, which is what a
// default JSON value would be.
nlohmann::json id_list(const std::vector<std::string>& ids) {
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& id : ids) list.push_back(id);
  return list;
}

// The order's state as the venue reports it, proved to be the durable intent's own.
Status check_durable_identity(const nlohmann::json& order, const ExchangeOrderStatus& status,
                            const std::string& symbol, const InstrumentRules& rules,
                            const std::optional<std::string>& exchange_order_id,
                            const std::optional<std::string>& client_order_id) {
  // The venue's spelling is normalized first, because `symbol` is already in canonical form and
  // the two are compared as text.
  DURU_TRY_ASSIGN(const std::string venue_symbol, normalize_symbol(status.symbol));
  if (venue_symbol != symbol) return EngineError("order identity/side mismatch");
  DURU_TRY_ASSIGN(const std::string_view side, require_text_field(order, "side"));
  if (side != variant_name(status.side)) return EngineError("order identity/side mismatch");
  // Each ID is compared only when the record carries one; an order whose submission was
  // interrupted may have no exchange ID yet.
  if (exchange_order_id && *exchange_order_id != status.exchange_order_id) {
    return EngineError("exchange order identity mismatch");
  }
  if (client_order_id && status.client_order_id != client_order_id) {
    return EngineError("stable client order identity mismatch");
  }
  DURU_TRY_ASSIGN(const Decimal intent, require_decimal_field(order, "quantity"));
  // The venue counts in its own units and the record in base units. With a contract size of 0.01,
  // a venue quantity of 5 becomes 0.05 and must equal a stored quantity of 0.05 exactly, with no
  // tolerance.
  DURU_TRY_ASSIGN(const Decimal ordered, status.quantity.mul(rules.contract_size));
  if (intent != ordered) return EngineError("actual order quantity differs from durable intent");
  // Both figures are in venue units, so no conversion is needed. Zero filled and completely filled
  // are both valid.
  if (status.filled_quantity.is_negative() || status.filled_quantity > status.quantity) {
    return EngineError("invalid executed quantity");
  }
  return {};
}

// Every execution must be one of the order's (or of the children a strategy order created), on its symbol and
// side, with real figures and a fee the ledger can state in USDT; together they must be exactly the filled
// quantity, so a list still growing or missing executions is refused whole.
Status check_fills(const std::vector<ExchangeFill>& fills, const ExchangeOrderStatus& status,
                   const std::string& symbol, const InstrumentRules& rules) {
  // The set holds views into the trade IDs of `fills`, so that vector must stay unchanged while
  // the loop runs. A failed insert is what reveals a repeated ID.
  std::set<std::string_view> seen;
  Decimal total;
  for (const ExchangeFill& fill : fills) {
    if (fill.trade_id.empty() || !seen.insert(fill.trade_id).second) {
      return EngineError("duplicate or empty exchange fill identity");
    }
    const bool own_order = fill.order_id == status.exchange_order_id ||
                           std::find(status.child_order_ids.begin(), status.child_order_ids.end(), fill.order_id) !=
                               status.child_order_ids.end();
    if (!own_order) return EngineError("fill does not belong to durable order");
    DURU_TRY_ASSIGN(const std::string fill_symbol, normalize_symbol(fill.symbol));
    if (fill_symbol != symbol || fill.side != status.side) return EngineError("fill does not belong to durable order");
    if (!(fill.quantity > Decimal()) || !(fill.price > Decimal()) || fill.timestamp <= 0) {
      return EngineError("invalid fill values/time");
    }
    // A fill's own price relates the base currency to USDT, so a fee in either can be stated in
    // USDT. A fee in a third currency has no rate here.
    if (!equals_ignoring_ascii_case(fill.fee_currency, "USDT") &&
        !equals_ignoring_ascii_case(fill.fee_currency, rules.base_currency)) {
      return EngineError("fee currency cannot be converted at actual fill price; manual reconciliation required");
    }
    DURU_TRY_ASSIGN(total, total.add(fill.quantity));
  }
  // Both sides are in venue units. Fills of 2 and 3 pass against a filled quantity of 5; 2 alone
  // fails, and so does 2 + 3 + 1 when another execution arrived after the order state was read. An
  // empty list passes only when nothing is filled.
  if (total != status.filled_quantity) return EngineError("fills incomplete or advancing relative to order details");
  return {};
}

// Both sums start at zero and are in the ledger's terms: quantity in base units, not in contracts.
struct StoredTotals {
  Decimal quantity;
  Decimal notional;  // the sum of quantity × price
};

// Fills of 0.02 at 100 and 0.03 at 110 give a quantity of 0.05 and a notional of 2 + 3.3 = 5.3.
// Quantities are all read before the first notional, so an unreadable quantity is the error
// reported when both kinds occur. No fills give two zeros.
Result<StoredTotals> sum_stored_fills(const std::vector<nlohmann::json>& fills) {
  StoredTotals totals;
  for (const nlohmann::json& fill : fills) {
    DURU_TRY_ASSIGN(const Decimal quantity, read_fill_quantity(fill));
    DURU_TRY_ASSIGN(totals.quantity, totals.quantity.add(quantity));
  }
  for (const nlohmann::json& fill : fills) {
    DURU_TRY_ASSIGN(const Decimal value, read_fill_notional(fill));
    DURU_TRY_ASSIGN(totals.notional, totals.notional.add(value));
  }
  return totals;
}

// A record still "prepared" was never sent. Within the retry grace it is left for its operation's retry;
// after it, it is settled as never submitted.
Result<std::vector<nlohmann::json>> settle_unsent_order(const BrokerContext& context, nlohmann::json& order) {
  // An empty list is returned here with the order still "prepared", so a caller must look at the
  // order's status, not at the result, to learn whether it was settled.
  if (!unsent_retry_grace_over(context, order)) return std::vector<nlohmann::json>();
  DURU_TRY(settle_never_sent_order(
      context, order, "order was never submitted: its submission stopped before the send and was not retried"));
  return std::vector<nlohmann::json>();
}

// An offline account's order left "unknown" holds no fill: on paper the ledger is the venue, so it was not
// executed. Within the retry grace an interrupted submission is left for its operation's retry, which carries
// it on; after it, the order is settled: "cancelled" when a cancellation left it so, else "rejected".
Result<std::vector<nlohmann::json>> settle_unexecuted_paper_order(const BrokerContext& context,
                                                                  nlohmann::json& order) {
  DURU_TRY_ASSIGN(std::vector<nlohmann::json> fills, list_order_fills(context.ledger, order));
  // All three must hold before anything is written: the status is still "unknown", no fill is
  // stored, and the grace is over. Otherwise the order stays as it is and its stored fills are the
  // answer.
  if (!member_text_equals(order, "status", kOrderUnknown) || !fills.empty() ||
      !unsent_retry_grace_over(context, order)) {
    return fills;
  }
  // The old "error" text is the only sign that a cancellation was under way, so it has to be read
  // before the branches below erase or replace it.
  const bool cancelling = member_text_equals(order, "error", kCancelNotConfirmed);
  order["status"] = cancelling ? kOrderCancelled : kOrderRejected;
  order["reconciliation_complete"] = true;
  order["reconciled_at"] = broker_now_ms(context);
  if (cancelling) {
    order.erase("error");
  } else {
    order["error"] = "paper order was not executed: its submission stopped before the paper fill and was not retried";
  }
  DURU_TRY_ASSIGN(const std::string_view operation_id, require_text_field(order, "operation_id"));
  DURU_TRY(put_record(context.ledger, std::string(kOrdersKind), std::string(operation_id), order));
  // The event follows the write, so a failed write announces nothing.
  DURU_TRY(append_event(context.ledger, "order", order));
  return fills;
}

// The venue holds no order by the record's identifiers. An order whose submission never learnt an outcome
// (no exchange order ID) and whose write the venue can no longer accept was never placed: it is settled
// "rejected" with the evidence. Before that moment the write may still arrive, so absence proves nothing.
Result<std::vector<nlohmann::json>> settle_absent_order(const BrokerContext& context, const LoadedAccount& loaded,
                                                        nlohmann::json& order, const std::string& operation_id,
                                                        const EngineError& lookup) {
  const std::optional<std::int64_t> ended = request_acceptance_end_ms(order, loaded.account.exchange);
  const bool never_acknowledged = !optional_text(order, "exchange_order_id");
  const std::int64_t now_ms = broker_now_ms(context);
  // A recorded exchange order ID means the venue once acknowledged the order, so its absence now
  // contradicts the record and cannot settle it. Without a known end of acceptance there is no
  // moment from which absence would count.
  if (!never_acknowledged || !ended) return EngineError("order details unavailable; reconciliation required");
  // The last millisecond still belongs to the window: with an end of 1000, a clock of 1000 is
  // refused and 1001 goes on to settle.
  if (now_ms <= *ended) {
    return EngineError("order not found at the venue while its request may still be accepted; reconciliation "
                       "required");
  }
  order["status"] = kOrderRejected;
  order["reconciliation_complete"] = true;
  order["reconciled_at"] = now_ms;
  order["error"] = "not placed at the venue";
  order["not_placed_evidence"] = absence_evidence(lookup.to_string(), now_ms, *ended);
  DURU_TRY(put_record(context.ledger, std::string(kOrdersKind), operation_id, order));
  return std::vector<nlohmann::json>();
}

// Everything from opening the venue on; the caller marks the order when this fails.
Result<std::vector<nlohmann::json>> reconcile_with_venue(const BrokerContext& context, const LoadedAccount& loaded,
                                                         nlohmann::json& order, const std::string& operation_id) {
  Ledger& ledger = context.ledger;
  DURU_TRY_ASSIGN(const std::unique_ptr<ExchangeAdapter> adapter, open_loaded_account_transport(context, loaded));
  DURU_TRY_ASSIGN(const std::string_view symbol_text, require_text_field(order, "symbol"));
  DURU_TRY_ASSIGN(const std::string symbol, normalize_symbol(symbol_text));
  DURU_TRY_ASSIGN(const Market market, read_market_field(order));
  const AssetType asset_type = market_asset_type(market);
  DURU_TRY_ASSIGN(const InstrumentRules rules, adapter->get_instrument_rules(symbol, asset_type));
  // Every conversion to base units below multiplies by the contract size, so zero or a negative
  // value would corrupt all of them. Prices and notionals are treated as USDT, hence the quote
  // currency check.
  if (!(rules.contract_size > Decimal()) || rules.quote_currency != "USDT") {
    return EngineError("unverified base conversion/quote currency");
  }
  // The same count means another amount once the size changes: 5 contracts are 0.05 at a size of
  // 0.01 but 0.5 at 0.1. A record without a size passes and receives the current one further down.
  DURU_TRY_ASSIGN(const std::optional<Decimal> recorded_size, read_optional_decimal_field(order, "contract_size"));
  if (recorded_size && *recorded_size != rules.contract_size) {
    return EngineError("contract specification changed since order submission");
  }
  const std::optional<std::string> exchange_order_id = optional_text(order, "exchange_order_id");
  const std::optional<std::string> client_order_id = optional_text(order, "client_order_id");

  Result<ExchangeOrderStatus> looked_up =
      adapter->get_order_status(symbol, asset_type, exchange_order_id, client_order_id);
  if (!looked_up) {
    // Only an error recognised as "no such order" may lead to settlement. Any other failed lookup
    // says nothing about whether the order exists.
    if (is_order_absent(looked_up.error())) {
      return settle_absent_order(context, loaded, order, operation_id, looked_up.error());
    }
    return EngineError("order details unavailable; reconciliation required");
  }
  const ExchangeOrderStatus& status = *looked_up;
  DURU_TRY(check_durable_identity(order, status, symbol, rules, exchange_order_id, client_order_id));

  // This exit comes after the identity checks but before the executions are fetched, so an order
  // adopted only for cancellation brings no fills into the ledger.
  if (is_true(order, "external_cancel_only")) return record_external_cancellation(ledger, order, status, rules);
  // Either sign is enough: a close action or reduce-only set to true. A swap order with neither
  // could open an opposite position instead of closing one. Spot orders are not held to this.
  if (member_text_equals(order, "action", "close") && market == Market::Swap &&
      status.position_action != OrderAction::Close && status.reduce_only != true) {
    return EngineError("closing order lacks verified close/reduce-only semantics");
  }

  // The exchange ID is taken from the reported status, because the record may not have one yet.
  Result<std::vector<ExchangeFill>> fetched =
      adapter->get_order_fills(symbol, asset_type, status.exchange_order_id, client_order_id);
  if (!fetched) return EngineError("complete order fills unavailable; reconciliation required");
  std::vector<ExchangeFill> fills = std::move(*fetched);
  // Executions are entered oldest first, whatever order the venue listed them in. Equal timestamps
  // fall back to the trade ID compared as text, so "10" comes before "9".
  std::stable_sort(fills.begin(), fills.end(), [](const ExchangeFill& a, const ExchangeFill& b) {
    return a.timestamp != b.timestamp ? a.timestamp < b.timestamp : a.trade_id < b.trade_id;
  });
  DURU_TRY(check_fills(fills, status, symbol, rules));

  // The record changes only from here on, after every check on the venue's answers has passed.
  order["exchange_order_id"] = status.exchange_order_id;
  order["child_order_ids"] = id_list(status.child_order_ids);
  order["contract_size"] = rules.contract_size.to_string();
  order["base_currency"] = rules.base_currency;
  // Each execution is its own transaction: those entered before a failure stay, and are recognised next time.
  for (ExchangeFill& fill : fills) {
    // The fill is moved away, so `fills` must not be read after this loop; the totals come from
    // the ledger instead.
    DURU_TRY(ingest_exchange_fills(ledger, order, loaded.account.exchange, rules, std::move(fill)));
  }

  // Reading back from the ledger also covers executions entered by earlier runs, so the comparison
  // below tests the whole stored history and not just this batch.
  DURU_TRY_ASSIGN(std::vector<nlohmann::json> stored_fills, list_order_fills(ledger, order));
  DURU_TRY_ASSIGN(const StoredTotals totals, sum_stored_fills(stored_fills));
  DURU_TRY_ASSIGN(const Decimal venue_filled, status.filled_quantity.mul(rules.contract_size));
  // For a venue quantity of 5 and a size of 0.01, the stored fills must sum to exactly 0.05; both
  // 0.04 and 0.06 are refused.
  if (totals.quantity != venue_filled) return EngineError("persisted fill totals contradict current exchange state");
  DURU_TRY_ASSIGN(const Decimal intent, require_decimal_field(order, "quantity"));
  // Both amounts are in base units, so they can be weighed against each other alongside the
  // venue's own status word.
  const std::string_view mapped = map_exchange_order_status(status.native_status, intent, totals.quantity);

  order["native_status"] = status.native_status;
  order["status"] = mapped;
  order["filled_quantity"] = totals.quantity.to_string();
  // With nothing filled there is no average, and the division would be by zero. Otherwise it is
  // notional over quantity: 5.3 / 0.05 = 106.
  if (totals.quantity > Decimal()) {
    DURU_TRY_ASSIGN(const Decimal average, totals.notional.div(totals.quantity));
    order["avg_price"] = average.to_string();
  }
  order["reconciled_at"] = system_wall_clock_ms();
  // An order that is open or partly filled stays incomplete, so a later call asks the venue again.
  order["reconciliation_complete"] = is_terminal_order_status(mapped);
  if (mapped != kOrderUnknown) order.erase("error");
  // The record is stored before an unrecognised state is reported. reconcile_order then stores it
  // once more with its fixed error text, and the totals computed here are kept.
  DURU_TRY(put_record(ledger, std::string(kOrdersKind), operation_id, order));
  if (mapped == kOrderUnknown) return EngineError("exchange returned an unrecognized order state");
  return stored_fills;
}

}  // namespace

// The answer is stored as "reconciliation_complete" wherever a venue state is mapped, so a word
// added here would stop further venue queries for orders in that state.
bool is_terminal_order_status(std::string_view status) {
  return status == kOrderFilled || status == kOrderRejected || status == kOrderCancelled;
}

// The order's current status is not examined here, so the caller must already know it was never
// sent. settle_unsent_order gets here only for a stored "prepared" record whose retry grace is
// over.
Status settle_never_sent_order(const BrokerContext& context, nlohmann::json& order, std::string_view reason) {
  order["status"] = kOrderRejected;
  order["reconciliation_complete"] = true;
  order["reconciled_at"] = broker_now_ms(context);
  order["error"] = reason;
  DURU_TRY_ASSIGN(const std::string_view operation_id, require_text_field(order, "operation_id"));
  DURU_TRY(put_record(context.ledger, std::string(kOrdersKind), std::string(operation_id), order));
  DURU_TRY(append_event(context.ledger, "order", order));
  return {};
}

Result<std::vector<nlohmann::json>> reconcile_order(const BrokerContext& context, nlohmann::json& order) {
  Ledger& ledger = context.ledger;
  DURU_TRY_ASSIGN(const std::string_view account_view, require_text_field(order, "account_id"));
  // The IDs are copied because `order` may be replaced as a whole below, which would leave views
  // into its old text dangling.
  const std::string account_id(account_view);
  DURU_TRY_ASSIGN(const std::string_view operation_view, require_text_field(order, "operation_id"));
  const std::string operation_id(operation_view);
  const std::string orders_kind(kOrdersKind);

  DURU_TRY_ASSIGN(const std::optional<nlohmann::json> stored, get_record(ledger, orders_kind, operation_id));
  // The stored copy decides, since the caller's may be older. This exit and the next come before
  // the account is loaded, so they work even for an account that is disabled.
  if (stored && is_settled_order_record(*stored)) {
    order = *stored;
    return list_order_fills(ledger, order);
  }
  if (stored && member_text_equals(*stored, "status", kOrderPrepared)) {
    order = *stored;
    return settle_unsent_order(context, order);
  }
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(ledger, account_id));
  // Paper orders are settled by the paper broker; the ledger already holds all there is to know.
  if (loaded.account.environment == "offline") {
    // The caller's copy is replaced by the current record, so that a settlement does not write
    // outdated fields back.
    DURU_TRY_ASSIGN(const std::optional<nlohmann::json> latest, get_record(ledger, orders_kind, operation_id));
    if (latest) order = *latest;
    return settle_unexecuted_paper_order(context, order);
  }

  Result<std::vector<nlohmann::json>> settled = reconcile_with_venue(context, loaded, order, operation_id);
  if (settled) return settled;
  // The record gets the fixed text while the caller gets the actual cause. If this write fails
  // too, the write's error is returned instead.
  order["status"] = kOrderUnknown;
  order["reconciliation_complete"] = false;
  order["error"] = kReconciliationRequired;
  DURU_TRY(put_record(ledger, orders_kind, operation_id, order));
  return settled.error();
}

Result<std::vector<nlohmann::json>> record_external_cancellation(Ledger& ledger, nlohmann::json& order,
                                                                 const ExchangeOrderStatus& status,
                                                                 const InstrumentRules& rules) {
  // A null "instance_id" counts as no instance, just like a missing one.
  const nlohmann::json* instance = find_member(order, "instance_id");
  if ((instance != nullptr && !instance->is_null()) || !(status.quantity > Decimal())) {
    return EngineError("external cancellation cannot own strategy inventory");
  }
  // The ordered amount comes from the venue's figures, not from the record's own "quantity". A
  // venue quantity of 5 at a size of 0.01 is mapped as 0.05.
  DURU_TRY_ASSIGN(const Decimal ordered, status.quantity.mul(rules.contract_size));
  DURU_TRY_ASSIGN(const Decimal filled, status.filled_quantity.mul(rules.contract_size));
  const std::string_view mapped = map_exchange_order_status(status.native_status, ordered, filled);

  order["exchange_order_id"] = status.exchange_order_id;
  order["child_order_ids"] = id_list(status.child_order_ids);
  order["contract_size"] = rules.contract_size.to_string();
  order["base_currency"] = rules.base_currency;
  order["native_status"] = status.native_status;
  order["status"] = mapped;
  // The filled amount is the venue's claim converted to base units, as there are no stored fills
  // to add up on this path.
  order["filled_quantity"] = filled.to_string();
  // A missing, zero or negative average is stored as null, which also clears any earlier value.
  // Both branches are wrapped as JSON so that the conditional has one type.
  order["avg_price"] = status.avg_price && *status.avg_price > Decimal() ? nlohmann::json(status.avg_price->to_string())
                                                                       : nlohmann::json(nullptr);
  order["reconciled_at"] = system_wall_clock_ms();
  order["reconciliation_complete"] = is_terminal_order_status(mapped);
  if (mapped != kOrderUnknown) order.erase("error");
  DURU_TRY_ASSIGN(const std::string_view operation_id, require_text_field(order, "operation_id"));
  // The write comes before the refusal below, so the venue's raw status word is kept even when it
  // could not be mapped.
  DURU_TRY(put_record(ledger, std::string(kOrdersKind), std::string(operation_id), order));
  if (mapped == kOrderUnknown) return EngineError("external order returned an unrecognized cancellation state");
  return std::vector<nlohmann::json>();
}

}  // namespace duru::trader

// Settling one durable order against what its venue reports.
//
// Reconciliation only reads the venue: the order's state and every one of its executions. Both must prove to
// be about the stored intent (symbol, side, IDs, quantity, close semantics) and the executions must add up
// exactly to what the venue says is filled, or nothing is taken; verified executions enter the owner's fill
// ledger one transaction each, and the stored fills must then agree with the venue before the order's state is
// written. Any failure once the venue is involved leaves the order "unknown" with a fixed mark that forbids
// resending it: it can only be settled by a later reconciliation that succeeds. A settled order (final and
// complete) is never asked about again; an offline account's orders are the paper broker's to settle, except
// one left "unknown" without its fill, which on paper was not executed.
//
// Callers hold the lock of the record's account, so two reconciliations of one order never overlap.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"
#include "support/error.hpp"

namespace duru::trader {

// "filled", "rejected" and "cancelled", as whole lower-case words: nothing more can happen to such an order.
bool is_terminal_order_status(std::string_view status);

// Settles `order`, a record still "prepared" and so never sent, at once: "rejected", complete, with `reason`
// as its "error" and the time in "reconciled_at"; stored and announced with an "order" event. Errors:
// "operation_id is required" and the ledger's.
Status settle_never_sent_order(const BrokerContext& context, nlohmann::json& order, std::string_view reason);

// Settles `order` in place: afterwards it is the stored state (also when the stored copy was settled already,
// or the account is offline). The result is the order's stored fills, by time and trade ID. Failures before
// the venue is asked ("account_id is required", "operation_id is required", the ledger's and the account's
// loading errors) change nothing; every later failure is returned after the order was stored "unknown",
// incomplete, with "complete verified order/fill reconciliation required; never resend this operation".
// Orders that never reached a venue settle once their operation's retry grace is over (unsent_retry_grace_over):
// a "prepared" one as never submitted, and an offline account's "unknown" one without a fill as "cancelled"
// when an unconfirmed cancellation left it so, else "rejected".
Result<std::vector<nlohmann::json>> reconcile_order(const BrokerContext& context, nlohmann::json& order);

// The settlement of an order adopted only to cancel a venue order that no record tracked: the venue's view
// (IDs, contract terms, state, filled quantity in base units, average price) is copied into `order` and
// stored; no fill enters any owner's ledger. Refusals: "external cancellation cannot own strategy inventory"
// (an instance's order, or no ordered quantity), "decimal overflow", "operation_id is required", the ledger's
// errors, and "external order returned an unrecognized cancellation state" after the record was stored
// "unknown". The result is always empty.
Result<std::vector<nlohmann::json>> record_external_cancellation(Ledger& ledger, nlohmann::json& order,
                                                                 const ExchangeOrderStatus& status,
                                                                 const InstrumentRules& rules);

}  // namespace duru::trader

// Settling stored take-profit/stop-loss protections against their venue, and cancelling them.
//
// Each leg of a protection is a conditional order at the venue. Reconciliation proves every leg against the
// venue and against the owner's durable intent (the instrument, the closing side, the quantity in base
// units) and settles it as an order record of its own ("<operation ID>:<leg>"), so that its executions enter
// the owned fill ledger like any order's. A leg the venue cannot show is never taken for a cancelled one:
// the protection is then left "unknown" with an error, and keeps blocking a replacement on its symbol until a
// later reconciliation proves what happened. A leg stored "rejected" never existed at the venue; it is final
// without a lookup and nothing is cancelled for it; beside a leg still open it keeps the protection "unknown"
// (short of what it asked for, "missing_legs" naming it) rather than "active".
//
// Cancellation is a sequence made durable before the venue is reached: the record is stored "unknown" with
// "cancellation_requested", each open leg is cancelled once, and only a reconciliation that then shows the
// protection "cancelled" makes the cancellation a success. A refused or failed cancel is never repeated.
//
// Offline protections have no venue: their legs are settled by the paper broker's bar fixture, and
// cancelling one settles it at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"

namespace duru::trader {

// The fill records of the protection's legs, take-profit leg first; `protection` is updated in place and
// stored. Offline accounts and protections stored "cancelled" with "reconciliation_complete" get the stored
// record and its fills, with nothing asked or written. Refusals before anything is written: "operation_id is
// required", "account_id is required" and the account's loading errors. Every later failure ("symbol is
// required", "unsupported market", "protection conversion not verified", "protection leg not found/verified;
// absence is not cancellation", "protection identity mismatch", "quantity must be a decimal string", the
// decimal reader's, "protection quantity differs from this owner's durable intent" and the leg order's
// reconciliation errors) stores the protection "unknown" and incomplete with the error "protection/child-fill
// outcome requires verified reconciliation" before it is returned.
Result<std::vector<nlohmann::json>> reconcile_protection(const BrokerContext& context, nlohmann::json& protection);

// Cancels the protection's open legs; success means the protection is stored "cancelled". A protection
// already "cancelled" succeeds at once. Failures: "account_id is required", "operation_id is required", the
// account's loading errors, "protection child ownership differs" (offline), the reconciliation's errors,
// "protection cancellation not confirmed" (the venue refused or did not answer a leg's cancel; the record is
// stored "unknown" with the error "protection cancellation uncertain; query before another action") and
// "protection cancellation acknowledged but not yet confirmed".
Status cancel_protection(const BrokerContext& context, nlohmann::json& protection);

// The cancellation a person asks for: cancel_protection, answered with the protection record. Once a leg's
// cancel request has gone out, from this request or from an earlier one (the stored record shows
// "cancellation_requested"; a retry after a kill is such a request), the answer is the record as stored,
// whatever the venue made of it so far (still "unknown" with its "error" while a cancel is unconfirmed or a
// leg not yet shown cancelled); a failure before any cancel request is returned as the error.
Result<nlohmann::json> request_protection_cancel(const BrokerContext& context, nlohmann::json protection);

// reconcile_protection for a protection no instance owns, which then, once a leg of it has fired at the venue
// (filled, or triggered into orders that have ended unfilled), cancels the rest of it with cancel_protection:
// the position it guarded is closed or changed, and the other leg left at the venue would close a later one.
// A protection whose cancellation was already requested is only reconciled, so that no cancel is sent twice
// by it. Errors: reconcile_protection's and cancel_protection's.
Result<std::vector<nlohmann::json>> reconcile_standalone_protection(const BrokerContext& context,
                                                                    nlohmann::json& protection);

// The account's protections (of `symbol` only, when given) that are not "cancelled" and lack a leg they asked
// for at the venue ("missing_legs" not empty), in record-id order. The ledger's errors unchanged.
Result<std::vector<nlohmann::json>> list_incomplete_protections(Ledger& ledger, std::string_view account_id,
                                                                std::optional<std::string_view> symbol);

// The stored protection of the operation ID; "protection identity not found" when there is none.
Result<nlohmann::json> load_protection(Ledger& ledger, const std::string& operation_id);

}  // namespace duru::trader

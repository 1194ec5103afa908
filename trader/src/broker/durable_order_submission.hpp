// Durable order submission: the only road by which an order reaches a venue or an offline account's paper
// broker.
//
// An order becomes durable before anything could change an exchange: it is admitted (operation ID, request
// hash, manual checks and confirmation, owning instance, a first validation) and inserted once under its
// operation ID in status "prepared"; then it is validated again against fresh state, marked "unknown" and
// only then sent, once. Its outcome decides what is stored:
//
//   - the venue acknowledged it as accepted with its order ID: "accepted" (an offline market order is filled
//     at once on paper, an offline limit order rests "accepted");
//   - nobody can tell whether it took effect (the transport reports the outcome unknown, or the
//     acknowledgement lacks the accepted mark or the ID): "unknown" with "order outcome uncertain;
//     reconciliation required", never sent again; reconciliation settles it;
//   - it certainly did not take effect (the second validation failed, the adapter could not be opened or the
//     request could not be read, the venue refused it, the paper broker refused it): "rejected" and settled
//     ("reconciliation_complete" true) with the refusal's own message, so nobody waits on a reconciliation
//     that has nothing to find.
//
// The same operation ID with the same request hands back the stored record and sends nothing, whatever its
// status; so a retry after any failure is safe. Two records are carried on by that retry instead, as neither
// reached a venue: one still "prepared", and an offline account's order still "unknown" without its paper fill
// (the process stopped between the two), which is filled then, once. A manual retry that carries an order on
// passes the manual guard and consumes an "order" confirmation as the first request did; one that only hands
// back the record needs no confirmation. Callers run under the service's request lock.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"

namespace duru::trader {

// Admits, records and submits the order request; the stored order record whatever the venue did, or the
// refusal when the request was refused before a record existed (nothing is then stored). A manual order
// (no owning instance) passes the context's manual checks and consumes its "order" confirmation; an order of
// `owning_instance` must hold that instance's symbol lock.
Result<nlohmann::json> submit_durable_order(const BrokerContext& context, const nlohmann::json& request,
                                            const std::optional<std::string>& owning_instance);

// Sends a "prepared" order record once, changing it in place and storing its intermediate states ("rejected"
// after a failed second validation, "unknown" just before the send); the final store is the caller's. A
// record already final is left alone; any other record that is not "prepared" is refused, never resent.
// Fails with the reason the outcome is not a plain success: a definite refusal leaves the record "rejected"
// and settled, an uncertain outcome leaves it "unknown".
Status submit_prepared_order(const BrokerContext& context, nlohmann::json& order);

}  // namespace duru::trader

// Fill and cancellation feedback: keeping an instance's engine session in step with what really happened on
// the exchange.
//
// The strategy in a session believes it holds a position only once the exchange's confirmed fills are given
// back to it, and forgets a pending entry only once the entry order is known to be rejected or cancelled. A
// close works the same way: the session hands out no second close while one is outstanding, so a close that
// died unfilled must reach it too, or the strategy's later closes are never sent and the position stays open.
// So every call reconciles every order and protection the instance owns, collects the fills the broker
// verified and the entry and close orders that died, and hands them to the session: fills as Fill commands in
// time order (then by trade id), dead orders as Cancel commands in the order found.
//
// Each hand-over goes journal first, then the session, then the delivered mark: the journal entry is written,
// the session is given the item, and only once it has accepted is the item's key ("trade_id" of a fill,
// "operation_id" of a dead order) marked delivered, in one transaction with the record
// (feedback_deliveries.hpp). An item whose hand-over failed half way is therefore offered (and journaled) again by the
// next call; a rebuilt session replaying both journal entries applies the fill once, an exact repeat being a
// no-op for it. Without a registered session the call only reconciles: nothing is journaled or marked.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"
#include "scheduler/runtime_registry.hpp"
#include "support/error.hpp"

namespace duru::trader {

class Ledger;

// Reconciles the instance's unfinished orders (each stored under its "operation_id" afterwards) and protections (a
// protection watched before, neither "cancelled" nor being cancelled, whose existing leg then shows "rejected" or
// "cancelled" without any fill fails with "owned protection leg disappeared/cancelled/expired without
// execution; pause and restore protection manually"; one that produced fills and is not "cancelled" has its
// rest cancelled), then delivers what they gave (deliver_collected_feedback). Two dead legs are no failure: a
// leg proven absent before it ever stood at the venue while its protection may still place it (bracket
// maintenance carries it on), and any leg of an instance being stopped ("stop_requested" true or "stopping":
// the stop cancels what stands). "id is required" first; the broker's and the ledger's errors are returned
// unchanged and end the call.
Status deliver_fill_feedback(const BrokerContext& broker, RuntimeRegistry& registry, nlohmann::json& instance);

// What one call collected from reconciliation, kept only in memory.
struct CollectedFeedback {
  std::vector<nlohmann::json> fills;         // owned fill records, as the broker returned them
  // "open" orders, and "close" orders naming an entry, whose status is "rejected" or "cancelled"
  std::vector<nlohmann::json> dead_orders;
  // The operation ids of the settled orders and protections whose fills and end are above: once delivered,
  // each is marked so that the instance's later passes skip it (mark_feedback_finished).
  std::vector<std::string> finished_orders{};
  std::vector<std::string> finished_protections{};
};

// The delivery on its own: sorts the fills by time then trade id, and with a registered session hands over each
// fill not yet marked delivered, then each dead order, then marks the finished records. Fails with the journal's and the ledger's errors,
// "sending on a closed channel", "Duru fill feedback timed out" (a fill unanswered for 10 seconds), "deadline
// has elapsed" (a cancellation unanswered for 10 seconds), "channel closed", the session's refusal, and
// "entry_id is required" for a dead entry without one.
Status deliver_collected_feedback(Ledger& ledger, RuntimeRegistry& registry, nlohmann::json& instance,
                                  CollectedFeedback collected);

}  // namespace duru::trader

// What an instance's engine session has been handed: one ledger mark per fill (by "trade_id") and per dead
// entry order (by "operation_id") that the session accepted.
//
// Reconciliation gives back every fill of every order it reads, on every call, so recognising a repeat takes
// the keys delivered. An order or protection whose fills and end have all been delivered once it is settled is
// marked "feedback_delivered" on its own record, and later passes no longer read it at all. Kept inside the instance record, that list grew by one id per fill
// for the instance's whole life and was written out again at every save of the record; as marks of their own
// (kinds "delivered_fills" and "delivered_cancellations", id "<instance id>:<key as canonical JSON>", value
// {"instance_id", and "trade_id" or "operation_id"}) each is written once, found by its id, and the record
// keeps its size. A mark is written in one transaction with the record, so the two never disagree.
//
// Records written before the marks existed keep their lists under the same names; those keys are still read
// (a key listed there counts as delivered) but never grown.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

class Ledger;

enum class Delivery : unsigned char { Fill, Cancellation };

// True when the session of `instance` (its "id" a required text) was handed the item under `key`.
Result<bool> is_delivered(Ledger& ledger, Delivery delivery, const nlohmann::json& instance,
                          const nlohmann::json& key);

// Marks the item under `key` delivered and stores the instance record, in one transaction ("id is required"
// first; the ledger's errors otherwise, with nothing written). A key marked already stays as it was.
Status mark_delivered(Ledger& ledger, Delivery delivery, const nlohmann::json& instance, const nlohmann::json& key);

enum class FinishedRecord : unsigned char { Order, Protection };

// Marks the stored order or protection under `operation_id` "feedback_delivered": true when it is settled, for
// its instance's session has been handed every fill and end it gave; one no longer stored, or not settled, is
// left as it is. The ledger's errors.
//
// The mark holds only as long as the record stays settled, for every kind alike: whatever stores a settled
// record as open again drops its mark in the same write, so that feedback reads it again (the carry-on of a
// protection's placement is such a path; a settled order is never sent or reopened).
Status mark_feedback_finished(Ledger& ledger, FinishedRecord kind, const std::string& operation_id);

}  // namespace duru::trader

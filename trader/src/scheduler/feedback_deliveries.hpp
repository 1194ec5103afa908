// What an instance's engine session has been handed: one ledger mark per fill (by "trade_id") and per dead
// entry order (by "operation_id") that the session accepted.
//
// Reconciliation gives back every fill of every order the instance ever placed, on every call, so recognising
// a repeat takes every key ever delivered. Kept inside the instance record, that list grew by one id per fill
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

}  // namespace duru::trader

// The scheduler pass: one walk of the trading program over everything it owns.
//
// The program runs a pass every two seconds, one at a time. A pass first finishes stops (every instance that is
// "stopping" or has a stop requested goes through the stop sequence, as far as it safely can in one pass),
// then steps every due instance in "running", "paused" or "recovery_required" (a failed step pauses it), then
// reconciles due orders and protections that belong to no instance, and carries out the protection cancels
// that settled closes still owe (a kill between a close's fill and its cancels leaves them owed). Each record
// is handled under its account's lock, taken and released once per record, so API writes of that account
// interleave with the pass between records but never inside the handling of one, and writes of other accounts
// go on meanwhile; what a record's handling saved stays saved whatever happens after it. A record whose
// account's lock is taken when its turn comes waits until the records of free accounts have been handled, so
// that a writer waiting on one venue holds up the pass for no other account.
#pragma once

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "scheduler/scheduler_context.hpp"
#include "support/error.hpp"

namespace duru::trader {

// One pass. Failures of one instance's step or stop are stored in that instance. An instance that cannot be
// handled at all (its record gone, "instance disappeared", or without an id, or the ledger failing under it)
// ends only its own handling: the other instances and the standalone records are still handled, and the pass
// then fails with the first such error. It ends early only when the ledger cannot be listed, or a standalone
// record disappeared ("order disappeared", "protection disappeared"), lacks its id or cannot be stored.
Status run_scheduler_pass(const SchedulerContext& context);

// The stop sequence of one instance: cancel its entry, settle its orders, close its position (one closing
// order per pass, "stop-{id}-{stop_sequence}") and, once it is flat with nothing pending, cancel its
// protections, store it "stopped", stop its engine session and free its symbol lock. An instance already flat
// with every order final and no protection left open stops at once, without the take-over check: a position
// or order on the account that is not the instance's never keeps it from stopping.
Status advance_stop(const SchedulerContext& context, nlohmann::json& instance);

// An order or protection that belongs to no instance ("instance_id" absent or null), is not final and is due.
bool is_due_standalone_order(std::int64_t now_ms, const nlohmann::json& order);
bool is_due_standalone_protection(std::int64_t now_ms, const nlohmann::json& protection);
// A close (of an instance or none) that still owes its protections' cancels, is final and is due.
bool is_due_owed_close(std::int64_t now_ms, const nlohmann::json& close);

}  // namespace duru::trader

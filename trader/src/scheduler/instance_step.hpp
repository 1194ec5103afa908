// The instance step: one instance advanced by at most one closed chart bar.
//
// A step has two halves. Bookkeeping runs in every status the scheduler steps ("running", "paused",
// "recovery_required"): the frozen-deployment check, reconciliation and fill feedback, a mark to the market,
// an ownership check at most every 30 seconds, and the position and profit figures copied into the record.
// Trading runs only while "running": the daily loss limit, a stale bracket cleared once flat, the parked half
// of a reversal, the bracket, and then, once the next chart bar has closed, that bar: fetched, judged to be
// exactly the next one, journaled, evaluated by the instance's engine session, and its intents dispatched.
//
// The step never catches up. The one bar it may take opens one chart timeframe after the cursor
// ("last_bar_time") and is taken only while less than one further timeframe has passed since it closed; a late,
// missing or out-of-sequence bar fails the step, and the pass pauses the instance, because signals of bars
// gone by are never traded as live orders.
#pragma once

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "scheduler/engine_command.hpp"
#include "scheduler/scheduler_context.hpp"
#include "support/error.hpp"

namespace duru::trader {

// The daily loss message; reaching the limit pauses the instance from inside the step, which is no failure.
inline constexpr std::string_view kDailyLossReached =
    "daily realized loss threshold reached; new entries blocked, existing protection retained";

// One step of `instance` (changed in place and saved where the record must hold what was done) at the pass's
// `now_ms`. The pass has already saved the record with its next poll; a failure is the pass's to handle.
Status run_instance_step(const SchedulerContext& context, nlohmann::json& instance, std::int64_t now_ms);

// Gives the session fresh bars of every higher timeframe its script requests, one RequestedFeed per dataset in
// the admission's order, each answered within the requested-feed wait ("deadline has elapsed").
Status push_requested_feeds(const SchedulerContext& context, const nlohmann::json& instance,
                            const EngineCommandSender& sender);

}  // namespace duru::trader

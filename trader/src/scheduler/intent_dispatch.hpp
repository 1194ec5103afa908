// Intent dispatch: the order intents an engine session returned for one chart bar, turned into durable effects
// one at a time and in the session's order.
//
// Each intent is first recorded ("prepared" under "<activation_id>:<intent_id>"), then acted on through the
// instance's trading operations, then settled: the fills and dead entries it caused are handed back to the
// session before the next intent is looked at, so the strategy's view of its position is never behind the
// exchange's when it acts again. The first failure ends the dispatch; the intents after it are neither recorded
// nor acted on.
#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "broker/broker_context.hpp"
#include "common/decimal.hpp"
#include "interpreter/candle.hpp"
#include "live/live_intent.hpp"
#include "support/error.hpp"

namespace duru::trader {

class RuntimeRegistry;

// Dispatches the intents the session gave for `bar`, in order (dispatch_intent_records over their JSON forms).
Status dispatch_intents(const BrokerContext& broker, RuntimeRegistry& registry, nlohmann::json& instance,
                        const Candle& bar, const std::vector<LiveIntent>& intents);

// The same over intent records. Per intent: "activation_id is required", "intent_id is required"; the intent
// record stored "prepared" under "<activation_id>:<intent_id>" (an earlier one of that id replaced); then by the
// body's "kind": "entry" enters the signal at the bar close; "close" closes the position under
// "close-<activation_id>-<intent_id>" unless the body names an "entry_id" text the position was not entered
// under; "bracket" stores the intent as the instance's "bracket"; "cancel" cancels the open orders whose
// "entry_id" is the intent's "duru_id" text and clears the bracket when the stored bracket's "duru_id" is that
// text; "cancel_all" cancels every open order and clears the bracket. Clearing sets "bracket" and
// "pending_entry" to null, saves the instance and cancels each of its open protections. A cancellation the
// broker could not confirm fails with its error. Any other kind fails with "unsupported intent kind". Every
// intent ends with fill feedback; the first failure ends the dispatch.
Status dispatch_intent_records(const BrokerContext& broker, RuntimeRegistry& registry, nlohmann::json& instance,
                               const Candle& bar, const std::vector<nlohmann::json>& intents);

// A bar price as the exact decimal of its shortest round-trip text (100.0 gives 100, 0.1 gives 0.1). NaN, the
// infinities and values whose text no decimal holds (more than 28 places or 96 bits) fail with "bar price
// range".
Result<Decimal> decimal_from_bar_price(double price);

}  // namespace duru::trader

// The JSON forms that cross between the service and an engine session: the chart candle as the runtime
// journal stores it, and the owned fill record as fill feedback hands it over.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "interpreter/candle.hpp"
#include "live/live_session.hpp"
#include "support/error.hpp"

namespace duru::trader {

// {"timestamp": integer ms, "open", "high", "low", "close", "volume": floats (null when not finite)}.
nlohmann::json candle_to_json(const Candle& candle);

// "timestamp" a JSON integer within the signed 64-bit range ("invalid candle timestamp"), then each price and
// the volume any JSON number ("invalid persisted candle <key>"). Prices are not checked here; the session does.
Result<Candle> candle_from_json(const nlohmann::json& value);

// The quantity ("inventory_quantity" when it is text, else "quantity"), "price" and "fee" as decimal text; the
// action and side; "trade_id", "order_id" and "entry_id"; "timestamp" ("fill timestamp missing"). The
// direction is the position's: a buying entry or a selling close concerns a long position.
Result<LiveFill> live_fill_from_json(const nlohmann::json& value);

}  // namespace duru::trader

// The snapshot an engine session answers with: its own view of equity and position.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "live/live_session.hpp"

namespace duru::trader {

// {"closed_trades": integer, "equity": text, "position_avg_price": text or null (no open trade),
// "position_quantity": text (long positive)}; the texts are the floats' shortest plain decimals, zero as "0".
nlohmann::json engine_snapshot(const LiveSession& session);

}  // namespace duru::trader

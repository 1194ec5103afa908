// An instance's fill ledger summary: its inventory, average entry price, profit, fees and equity replayed
// from its own stored fills.
//
// Every strategy instance owns the inventory its confirmed fills built. The summary is derived on demand and
// never stored: the fills are replayed in time order, entries averaging into the inventory and closes
// realising profit against it, and a history that no correct order sequence can produce is refused rather
// than summed (an entry against an open inventory of the other direction, a close larger than or in the
// direction of the inventory).
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/decimal.hpp"

namespace duru::trader {

class Ledger;

// The milliseconds in one UTC day: a fill's day is its timestamp divided by this, truncated toward zero.
inline constexpr std::int64_t kMillisPerDay = 86'400'000;

// Replays the instance's own fills with the clock read once. The result is a JSON object of decimal texts:
// "quantity" (signed), "avg_price", "realized_pnl", "fees", "daily_pnl" (closing profit less fees of today's
// fills), "equity" (budget + realized − fees + quantity × (mark − avg_price)), and the text "entry_id" of the
// latest entry fill.
Result<nlohmann::json> summarize_instance_ledger(Ledger& ledger, const nlohmann::json& instance,
                                                 const Decimal& mark_price);
// The same with `today` the current UTC day number. The answer is always replay_instance_fills over every
// fill; for an instance with a text "id" it carries on from where the last call left off (see
// fill_replay_checkpoints.hpp) and reads only the fills stored since.
Result<nlohmann::json> summarize_instance_ledger(Ledger& ledger, const nlohmann::json& instance,
                                                 const Decimal& mark_price, std::int64_t today);

// The replay over listed fills, with `today` the current UTC day number. Fails with a decimal member message
// of the fill ("quantity must be a decimal string", "invalid price", ...), "instance reverse fill arrived
// before close confirmation", "instance fill ownership ledger inconsistent", "instance fill ledger entry fill
// has zero quantity", "instance fill ledger decimal overflow", or the budget's member messages.
Result<nlohmann::json> replay_instance_fills(const std::vector<nlohmann::json>& fills, const nlohmann::json& instance,
                                             const Decimal& mark_price, std::int64_t today);

}  // namespace duru::trader

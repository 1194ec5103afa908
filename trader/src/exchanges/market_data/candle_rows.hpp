// Reading one public candle answer into the closed bars it holds.
//
// Venues list bars still forming alongside closed ones, mark closure differently (a close time, a confirm
// flag, a closed flag, or nothing), and send prices as numbers or texts. Only bars that have closed by the
// venue's own clock count; a row that cannot be read, or a bar whose prices cannot be a real bar, fails the
// whole answer instead of being skipped, so history is never silently thinned.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "exchanges/market_data/market_ref.hpp"
#include "interpreter/candle.hpp"
#include "support/error.hpp"

namespace duru::trader {

// The closed candles of one answer in the venue's row order; open and close times in milliseconds. A row that
// fails ends the call with "invalid candle row <index>" over the row's own message.
Result<std::vector<Candle>> parse_candle_rows(const MarketRef& ref, const nlohmann::json& response,
                                              std::int64_t interval_ms, std::int64_t clock_ms);

}  // namespace duru::trader

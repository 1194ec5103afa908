// Closed-candle history of an account's market: the venue's candles measured against its own clock, or the
// offline fixture aligned to the wall clock.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "exchanges/market_data/public_request.hpp"
#include "interpreter/candle.hpp"
#include "support/error.hpp"

namespace duru::trader {

// Exactly `count` closed bars of `timeframe`, oldest first, the newest being the latest bar closed by the
// venue's clock. The checks before any request: the reference, the timeframe and the venue's code for it
// (offline accounts too), the count. Offline accounts get the fixture, re-timed, with no request. Otherwise
// one clock request ("exchange clock request failed" over its failure), then candle pages ("<exchange>
// candles <path>" over a page's failure) until the history is complete.
Result<std::vector<Candle>> load_closed_candles(std::string_view exchange, std::string_view environment,
                                                std::string_view symbol, std::string_view market,
                                                std::string_view timeframe, std::uint64_t count,
                                                const MarketDataContext& context = {});

}  // namespace duru::trader

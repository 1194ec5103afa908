// The fixed candle timeframes and the interval code each venue's candle interface takes for them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "exchanges/market_data/market_ref.hpp"
#include "support/error.hpp"

namespace duru::trader {

// Seconds of "1m", "3m", "5m", "15m", "30m", "1h", "2h", "4h", "6h", "8h", "12h", "1d", "3d" or "1w" (exact
// text); anything else: "unsupported fixed timeframe: <text>".
Result<std::int64_t> fixed_timeframe_to_seconds(std::string_view timeframe);

// The 14 fixed timeframes, shortest first ("1m" ... "1w").
std::array<std::string_view, 14> fixed_timeframe_labels();

// The code sent as the venue's "interval", "bar" or "granularity". A timeframe the venue does not serve fails
// with "unsupported <venue> timeframe: <text>" (Bitget naming its perpetual or spot market, as it differs).
Result<std::string_view> venue_interval_code(const MarketRef& ref, std::string_view timeframe);

}  // namespace duru::trader

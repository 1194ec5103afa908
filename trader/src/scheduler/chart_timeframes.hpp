// The chart timeframes an instance may trade on: the exchange's fixed candle timeframes, each with the Duru
// timeframe text the engine session is given, and the way back from a timeframe a script requests to the
// exchange timeframe that supplies exactly its bars.
#pragma once

#include <string>
#include <string_view>

#include "support/error.hpp"

namespace duru::trader {

// "1m" → "1" ... "12h" → "720" (minutes), "1d" → "1D", "3d" → "3D" (days), "1w" → "W"; any other label (case
// counts): "unsupported fixed timeframe: <label>".
Result<std::string> duru_timeframe_of_label(std::string_view label);

// The first fixed timeframe whose Duru text, normalised, equals the requested text normalised ("60" → "1h",
// " 1D " → "1d", "W" → "1w"); none: "requested timeframe has no exact supported exchange feed: <text as given>".
Result<std::string> exchange_label_for_timeframe(std::string_view requested);

}  // namespace duru::trader

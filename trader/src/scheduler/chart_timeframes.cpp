// Chart timeframes and their Duru texts.
#include "scheduler/chart_timeframes.hpp"

#include "exchanges/market_data/candle_timeframes.hpp"
#include "support/time/timeframe.hpp"

namespace duru::trader {

// Derives a label's Duru text from its length in seconds, and goes the other way by running the
// fixed labels through that same derivation until one fits, so the two directions cannot disagree.
// The week is tested first because 604800 / 86400 would otherwise give "7D".
Result<std::string> duru_timeframe_of_label(std::string_view label) {
  DURU_TRY_ASSIGN(const std::int64_t seconds, fixed_timeframe_to_seconds(label));
  if (seconds == 604800) return std::string("W");
  // Under a day the text is whole minutes: 4h is 14400 seconds, giving "240".
  if (seconds < 86400) return std::to_string(seconds / 60);
  return std::to_string(seconds / 86400) + "D";
}

Result<std::string> exchange_label_for_timeframe(std::string_view requested) {
  const std::string wanted = normalize_timeframe(requested);
  for (const std::string_view label : fixed_timeframe_labels()) {
    DURU_TRY_ASSIGN(const std::string duru, duru_timeframe_of_label(label));
    if (normalize_timeframe(duru) == wanted) return std::string(label);
  }
  return EngineError("requested timeframe has no exact supported exchange feed: " + std::string(requested));
}

}  // namespace duru::trader

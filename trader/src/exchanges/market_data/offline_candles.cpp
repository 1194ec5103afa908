// The offline candle fixture and its re-timing.
#include "exchanges/market_data/offline_candles.hpp"

#include <exception>

namespace duru::trader {
namespace {

// Lays out a flat candle series that ends at a fixed instant, then slides it to the present. The
// first function counts back from the anchor to the opening of the oldest bar and steps forward
// from there. The second finds where the newest closed bar should open and adds the same shift to
// each bar. Both must be given the same interval, in seconds, although candle times are in
// milliseconds.
constexpr std::int64_t kWeekSeconds = 604800;
// A Monday 00:00 UTC: 2810 weeks and four days after the epoch (a Thursday).
constexpr std::int64_t kWeeklyAnchor = kWeekSeconds * 2810 + 345600;
constexpr std::int64_t kAnchorInstant = 1700000040;
// The epoch fell on a Thursday; Monday bars start four days later in the week.
constexpr std::int64_t kWeekStartOffsetMs = -345600000;

}  // namespace

Result<std::vector<Candle>> offline_fixture_candles(std::int64_t interval_seconds, std::int64_t count,
                                                    std::int64_t duration_seconds) {
  // The division rounds down to a bar boundary: for 3600 seconds, 1700000040 / 3600 is 472222 and
  // the anchor 1699999200.
  const std::int64_t anchor = interval_seconds == kWeekSeconds
                                  ? kWeeklyAnchor
                                  : interval_seconds * (kAnchorInstant / interval_seconds);
  std::int64_t start = 0;
  if (__builtin_sub_overflow(anchor, duration_seconds, &start)) {
    return EngineError("offline duration overflow");
  }
  if (start < 1) return EngineError("offline count exceeds fixed fixture history");
  std::vector<Candle> candles;
  // reserve throws both when the count exceeds what a vector can hold and when memory runs out; a
  // negative count turns into a huge size in the cast.
  try {
    candles.reserve(static_cast<std::size_t>(count));
  } catch (const std::exception&) {
    return EngineError("offline candle count too large");
  }
  for (std::int64_t i = 0; i < count; ++i) {
    Candle candle;
    candle.time = (start + interval_seconds * i) * 1000;
    candle.open = candle.high = candle.low = candle.close = 100.0;
    candle.volume = 1.0;
    candles.push_back(candle);
  }
  return candles;
}

Status retime_offline_candles(std::vector<Candle>& candles, std::int64_t interval_seconds,
                              std::int64_t now_ms) {
  if (candles.empty()) return EngineError("empty offline fixture");
  const std::int64_t interval_ms = interval_seconds * 1000;
  const std::int64_t offset = interval_seconds == kWeekSeconds ? kWeekStartOffsetMs : 0;
  std::int64_t into_bar = (now_ms + offset) % interval_ms;
  // The remainder takes the sign of the dividend, so a time before the first aligned bar would
  // otherwise give a negative position.
  if (into_bar < 0) into_bar += interval_ms;
  // With 60-second bars and a clock of 150000 ms, the running bar is 30000 ms old, so the newest
  // closed bar opens at 60000.
  const std::int64_t newest_open = now_ms - into_bar - interval_ms;
  const std::int64_t shift = newest_open - candles.back().time;
  for (Candle& candle : candles) candle.time += shift;
  return {};
}

}  // namespace duru::trader

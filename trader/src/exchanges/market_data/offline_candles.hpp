// The candles an offline account sees: a fixed, flat fixture, moved to end at the wall clock's last closed
// bar.
//
// Offline accounts trade against no venue, so their history must be deterministic yet look current. The
// fixture is laid out once against a fixed anchor (a Monday for weekly bars), which bounds how deep it goes;
// re-timing then shifts every bar by one amount, so that spacing and count stay exactly as generated.
#pragma once

#include <cstdint>
#include <vector>

#include "interpreter/candle.hpp"
#include "support/error.hpp"

namespace duru::trader {

// `count` bars of `interval_seconds`, each open, high, low and close 100.0 and volume 1.0, the last opening
// one interval before the anchor (1699833600 for weekly bars, else the last multiple of the interval at or
// before 1700000040). `duration_seconds` is count times the interval. A history reaching back before the
// epoch fails with "offline count exceeds fixed fixture history".
Result<std::vector<Candle>> offline_fixture_candles(std::int64_t interval_seconds, std::int64_t count,
                                                    std::int64_t duration_seconds);

// Shifts the bars so that the newest opens at the start of the bar before the one running at `now_ms`; weekly
// bars are aligned to Mondays 00:00 UTC, every other interval to multiples of itself since the epoch. An
// empty list fails with "empty offline fixture".
Status retime_offline_candles(std::vector<Candle>& candles, std::int64_t interval_seconds,
                              std::int64_t now_ms);

}  // namespace duru::trader

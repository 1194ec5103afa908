// Collecting a requested number of closed bars from a venue's candle pages, measured against the venue's
// clock.
//
// Venues page backwards from an end time, list rows newest or oldest first, repeat rows across pages and
// include the bar still forming. The collector keeps bars in an ordered map by open time, so order and
// repeats do not depend on the venue: a repeated bar must carry the same values, each page must reach below
// the previous one, and the result is exactly `count` bars, oldest first, one interval apart, the newest
// being the latest bar closed by the venue's clock. Anything else is an error; no partial history is
// returned.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "exchanges/market_data/market_ref.hpp"
#include "interpreter/candle.hpp"
#include "support/error.hpp"

namespace duru::trader {

// The most rows one candle request asks for: Binance 1000 spot and 1500 perpetual, OKX 300 on the first
// request and 100 after, Bybit 1000, Bitget 200, Gate 1000 spot and 2000 perpetual.
std::uint32_t candle_page_size(const MarketRef& ref, bool first_request);

// One page: the venue's answer to the candle request ending at `end_ms` for at most `limit` rows. Its
// failures end the collection unchanged, so the source gives them their context.
using CandlePageSource =
    std::function<Result<nlohmann::json>(std::int64_t end_ms, std::uint32_t limit, bool first_request)>;

// Pages back from the clock until `count` closed bars are held, then checks the run. `count` must be
// positive and count times the interval must fit (the caller checks both before the clock is read).
// Failures: "insufficient closed history: requested <count>, found <n>", "conflicting duplicate candle at
// <time>", "candle pagination made no progress: requested <count>, found <n>", "history gap between <a> and
// <b>; expected <S>s", "history gap at latest closed candle (stale or unconfirmed exchange data)", and those
// of the candle rows.
Result<std::vector<Candle>> collect_closed_candles(const MarketRef& ref, std::int64_t interval_seconds,
                                                   std::int64_t count, std::int64_t clock_ms,
                                                   const CandlePageSource& fetch_page);

// The venue clock out of its time answer, in milliseconds: envelope check, the venue's field read as an
// integer (seconds multiplied by 1000, "exchange clock overflow"), above zero ("invalid exchange clock").
Result<std::int64_t> read_exchange_clock(const MarketRef& ref, const nlohmann::json& response);

// The count's checks before any request: zero fails with "candle count must be positive; use
// DEFAULT_WARMUP_COUNT for warmup"; a count beyond the signed 64-bit range, or whose history in seconds is,
// with "candle count overflows history duration". Gives the count as a signed number.
Result<std::int64_t> check_candle_count(std::uint64_t count, std::int64_t interval_seconds);

}  // namespace duru::trader

// Paging, merging and checking closed candle history.
#include "exchanges/market_data/closed_candle_history.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "exchanges/market_data/candle_rows.hpp"
#include "exchanges/market_data/json_members.hpp"
#include "exchanges/market_data/market_numbers.hpp"
#include "exchanges/market_data/public_envelope.hpp"

namespace duru::trader {
namespace {

// Compares prices and volume but not the open time, because the caller has already matched the two
// candles by time in its map.
bool same_values(const Candle& a, const Candle& b) {
  return a.open == b.open && a.high == b.high && a.low == b.low && a.close == b.close && a.volume == b.volume;
}

// Shared by the two failures that report how far the collection got, so both end in the same
// "requested <count>, found <n>" form.
EngineError found_error(const char* what, std::int64_t count, std::size_t found) {
  return EngineError(std::string(what) + ": requested " + std::to_string(count) + ", found " +
                     std::to_string(found));
}

}  // namespace

// The collector asks again before each page. The result is an upper bound on the request, which
// shrinks further once fewer bars are still wanted.
std::uint32_t candle_page_size(const MarketRef& ref, bool first_request) {
  switch (ref.venue) {
    case MarketVenue::Binance:
      return ref.perpetual ? 1500 : 1000;
    case MarketVenue::Okx:
      return first_request ? 300 : 100;
    case MarketVenue::Bybit:
      return 1000;
    case MarketVenue::Bitget:
      return 200;
    case MarketVenue::Gate:
      return ref.perpetual ? 2000 : 1000;
  }
  // Reached only when the venue holds none of the values listed above.
  return 100;
}

Result<std::int64_t> check_candle_count(std::uint64_t count, std::int64_t interval_seconds) {
  if (count == 0) return EngineError("candle count must be positive; use DEFAULT_WARMUP_COUNT for warmup");
  std::int64_t duration = 0;
  // The range test must come first: it makes the cast in the multiplication keep its value, and
  // the short circuit skips that cast for larger counts. The product is needed only for its
  // overflow flag; 500 bars of 3600 seconds give 1800000 and pass.
  if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
      __builtin_mul_overflow(static_cast<std::int64_t>(count), interval_seconds, &duration)) {
    return EngineError("candle count overflows history duration");
  }
  return static_cast<std::int64_t>(count);
}

Result<std::int64_t> read_exchange_clock(const MarketRef& ref, const nlohmann::json& response) {
  DURU_TRY(check_public_envelope(ref, response));
  // Points into the response, or at a null value, so that one read after the switch serves every
  // venue.
  const nlohmann::json* field = nullptr;
  bool in_seconds = false;
  switch (ref.venue) {
    case MarketVenue::Binance:
      field = &member_or_null(response, "serverTime");
      break;
    case MarketVenue::Okx: {
      const nlohmann::json& data = member_or_null(response, "data");
      // Static because the pointer is used after this block has ended. An empty array has to be
      // caught before front(), which is undefined on it.
      static const nlohmann::json kNull;
      field = data.is_array() && !data.empty() ? &member_or_null(data.front(), "ts") : &kNull;
      break;
    }
    case MarketVenue::Bybit:
      field = &member_or_null(member_or_null(response, "result"), "timeSecond");
      in_seconds = true;
      break;
    case MarketVenue::Bitget:
      field = &member_or_null(member_or_null(response, "data"), "serverTime");
      break;
    case MarketVenue::Gate:
      field = &member_or_null(response, "server_time");
      in_seconds = true;
      break;
  }
  DURU_TRY_ASSIGN(std::int64_t clock, read_json_integer(*field));
  // A seconds value of 1700000000 becomes 1700000000000. A negative value goes through the
  // multiplication too and is refused by the next check.
  if (in_seconds && __builtin_mul_overflow(clock, std::int64_t{1000}, &clock)) {
    return EngineError("exchange clock overflow");
  }
  if (clock <= 0) return EngineError("invalid exchange clock");
  return clock;
}

Result<std::vector<Candle>> collect_closed_candles(const MarketRef& ref, std::int64_t interval_seconds,
                                                   std::int64_t count, std::int64_t clock_ms,
                                                   const CandlePageSource& fetch_page) {
  const std::int64_t interval_ms = interval_seconds * 1000;
  std::map<std::int64_t, Candle> collected;
  // Exclusive upper bound on the open times still wanted. It starts at the clock and after each
  // page equals the oldest open time held, so every bar in the map is at or above it.
  std::int64_t cursor = clock_ms;
  bool first_request = true;
  while (static_cast<std::int64_t>(collected.size()) < count) {
    const std::uint64_t remaining = static_cast<std::uint64_t>(count) - collected.size();
    // The two extra rows leave room for rows that add nothing, such as a forming bar or one
    // repeated from the last page. For 250 bars on Bitget the first limit is min(200, 252) = 200;
    // if that page adds 199 bars, 51 remain and the next limit is 53.
    const std::uint32_t limit = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(candle_page_size(ref, first_request), remaining + 2));
    DURU_TRY_ASSIGN(const nlohmann::json page, fetch_page(cursor, limit, first_request));
    DURU_TRY_ASSIGN(const std::vector<Candle> candles, parse_candle_rows(ref, page, interval_ms, clock_ms));
    const std::size_t before = collected.size();
    if (candles.empty()) return found_error("insufficient closed history", count, before);

    std::int64_t oldest = cursor;
    for (const Candle& candle : candles) {
      auto held = collected.find(candle.time);
      // Tested before the cursor check below, because repeated bars lie at or above the cursor and
      // would otherwise be skipped without being compared.
      if (held != collected.end() && !same_values(held->second, candle)) {
        return EngineError("conflicting duplicate candle at " + std::to_string(candle.time));
      }
      if (candle.time >= cursor) continue;
      collected.emplace(candle.time, candle);
      oldest = std::min(oldest, candle.time);
    }
    // Stops a source that keeps returning the same rows from looping forever. A next request with
    // an unchanged cursor could not bring the count any closer.
    if (oldest >= cursor || collected.size() == before) {
      return found_error("candle pagination made no progress", count, collected.size());
    }
    cursor = oldest;
    first_request = false;
  }

  std::vector<Candle> history;
  history.reserve(static_cast<std::size_t>(count));
  auto start = collected.begin();
  // The spare rows can leave more bars than wanted, and the map is ordered oldest first, so the
  // surplus is dropped from the front: 252 held for 250 wanted skips 2. The loop's exit condition
  // keeps the difference from going below zero.
  std::advance(start, static_cast<std::ptrdiff_t>(collected.size() - static_cast<std::size_t>(count)));
  for (auto it = start; it != collected.end(); ++it) history.push_back(it->second);

  // Checks only the bars being returned; a gap among the dropped older ones does not matter.
  for (std::size_t i = 1; i < history.size(); ++i) {
    if (history[i].time - history[i - 1].time != interval_ms) {
      return EngineError("history gap between " + std::to_string(history[i - 1].time) + " and " +
                         std::to_string(history[i].time) + "; expected " + std::to_string(interval_seconds) +
                         "s");
    }
  }
  // The history is not empty here because the count is positive. With one-minute bars and a clock
  // of 600500, the bar opened at 540000 closes at 600000 and passes, being 500 ms old; one opened
  // at 480000 is 60500 ms old and fails, and one opened at 600000 has not closed yet.
  const std::int64_t newest_close = history.back().time + interval_ms;
  if (!(newest_close <= clock_ms && clock_ms - newest_close < interval_ms)) {
    return EngineError("history gap at latest closed candle (stale or unconfirmed exchange data)");
  }
  return history;
}

}  // namespace duru::trader

// Loading closed-candle history for an account's market.
#include "exchanges/market_data/closed_candles.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/market_data/candle_timeframes.hpp"
#include "exchanges/market_data/closed_candle_history.hpp"
#include "exchanges/market_data/offline_candles.hpp"

namespace duru::trader {

Result<std::vector<Candle>> load_closed_candles(std::string_view exchange, std::string_view environment,
                                                std::string_view symbol, std::string_view market,
                                                std::string_view timeframe, std::uint64_t count,
                                                const MarketDataContext& context) {
  // Opened before the arguments are checked and for offline accounts too, so a failure here is
  // reported ahead of a bad symbol or timeframe.
  DURU_TRY_ASSIGN(const PublicMarketTransport transport, context.open_transport());
  DURU_TRY_ASSIGN(const MarketRef ref, parse_market_ref(exchange, environment, symbol, market));
  DURU_TRY_ASSIGN(const std::int64_t interval_seconds, fixed_timeframe_to_seconds(timeframe));
  DURU_TRY_ASSIGN(const std::string_view interval_code, venue_interval_code(ref, timeframe));
  DURU_TRY_ASSIGN(const std::int64_t wanted, check_candle_count(count, interval_seconds));

  if (ref.environment == MarketEnvironment::Offline) {
    // The product cannot overflow, because check_candle_count has already refused any count whose
    // history in seconds does not fit.
    DURU_TRY_ASSIGN(std::vector<Candle> candles,
                    offline_fixture_candles(interval_seconds, wanted, wanted * interval_seconds));
    // No venue clock exists for this branch, so the wall clock from the context takes its place.
    DURU_TRY(retime_offline_candles(candles, interval_seconds, context.wall_clock_ms()));
    return candles;
  }

  // Held as a Result instead of being unwrapped at once, so that the context can be added to a
  // failure.
  Result<nlohmann::json> clock_answer =
      public_rest_get(transport, build_clock_request(ref, *transport.endpoints));
  if (!clock_answer) return std::move(clock_answer).error().with_context("exchange clock request failed");
  // Read once, before paging. All pages are then measured against the same instant, and a bar that
  // closes during the download does not change which one counts as the newest.
  DURU_TRY_ASSIGN(const std::int64_t clock_ms, read_exchange_clock(ref, *clock_answer));

  // Captures by reference, which holds because the collector calls it only while this function's
  // locals are alive. It must not be stored beyond this call.
  const CandlePageSource fetch_page = [&](std::int64_t end_ms, std::uint32_t limit,
                                          bool first_request) -> Result<nlohmann::json> {
    DURU_TRY_ASSIGN(const PublicRequest request,
                    build_klines_request(ref, *transport.endpoints, interval_code, interval_seconds, end_ms,
                                         limit, first_request));
    Result<nlohmann::json> page = public_rest_get(transport, request);
    if (!page)
      return std::move(page).error().with_context(std::string(exchange) + " candles " + request.path);
    return page;
  };
  return collect_closed_candles(ref, interval_seconds, wanted, clock_ms, fetch_page);
}

}  // namespace duru::trader

// Public market request building and the public GET.
#include "exchanges/market_data/public_request.hpp"

#include <limits>
#include <nlohmann/json.hpp>

#include "common/json_reading.hpp"
#include "exchanges/market_data/http_status_text.hpp"
#include "exchanges/transport/curl_http_client.hpp"
#include "exchanges/venue_fields.hpp"

namespace duru::trader {
namespace {

// Describes public ticker, clock and candle requests as plain data and sends them. Each builder
// starts from select_public_base_url, which sets the address, path and demo headers, and then adds
// the venue's query pairs. public_rest_get paces the host, sends the request and parses the
// answer. Pacing state sits in a process-wide table looked up by base address, where a rate-limit
// answer also records its block.
constexpr HttpTimeouts kPublicHttpTimeouts{std::chrono::milliseconds(15000), std::chrono::milliseconds(5000)};
constexpr std::int64_t kDefaultRetryAfterSeconds = 60;

// The two enumerations number their venues independently, so the mapping goes by name; a cast
// could pick a different venue.
Exchange exchange_of(MarketVenue venue) {
  switch (venue) {
    case MarketVenue::Binance:
      return Exchange::Binance;
    case MarketVenue::Okx:
      return Exchange::Okx;
    case MarketVenue::Bybit:
      return Exchange::Bybit;
    case MarketVenue::Bitget:
      return Exchange::Bitget;
    case MarketVenue::Gate:
      break;
  }
  return Exchange::Gate;
}

// Pairs keep the order in which the builder pushed them, and a request without any, such as the
// clock's, gets no question mark.
std::string request_url(const PublicRequest& request) {
  std::string url = request.base_address + request.path;
  const std::vector<std::string> pairs = encode_query_pairs(request.query);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    url += i == 0 ? '?' : '&';
    url += pairs[i];
  }
  return url;
}

}  // namespace

Result<PublicMarketTransport> build_market_http_client() {
  PublicMarketTransport transport;
  DURU_TRY_ASSIGN(transport.client, process_http_client(kPublicHttpTimeouts));
  const auto& endpoints = configured_venue_endpoints();
  if (!endpoints) return endpoints.error();
  transport.endpoints = *endpoints;
  // Held by pointer to the process's one table, so that requests sent through separate transports
  // are paced together.
  transport.pacing_table = &process_pacing_table();
  return transport;
}

PublicRequest select_public_base_url(const MarketRef& ref, const VenueEndpoints& endpoints,
                                     std::string_view path) {
  // Offline counts as not demo, so such a reference would get the same address as a live one;
  // nothing here refuses it.
  const bool demo = ref.environment == MarketEnvironment::Demo;
  PublicRequest request;
  request.base_address = venue_base_address(endpoints, exchange_of(ref.venue), demo,
                                            ref.perpetual ? AssetType::Futures : AssetType::Spot);
  request.path = std::string(path);
  // OKX and Bitget take a header that marks the request as demo trading. The other venues get no
  // mark beyond the base address chosen above.
  if (demo && ref.venue == MarketVenue::Okx) request.headers.emplace_back("x-simulated-trading", "1");
  if (demo && ref.venue == MarketVenue::Bitget) request.headers.emplace_back("paptrading", "1");
  return request;
}

// Each case assigns the whole request from select_public_base_url, so query pairs have to be
// pushed after that assignment or they would be lost.
PublicRequest build_ticker_request(const MarketRef& ref, const VenueEndpoints& endpoints) {
  PublicRequest request;
  switch (ref.venue) {
    case MarketVenue::Binance:
      request = select_public_base_url(ref, endpoints,
                                       ref.perpetual ? "/fapi/v1/ticker/price" : "/api/v3/ticker/price");
      push_query_pair(request.query, "symbol", ref.symbol);
      break;
    case MarketVenue::Okx:
      request = select_public_base_url(ref, endpoints, "/api/v5/market/ticker");
      // No market type is sent, because the "-SWAP" ending of the symbol already tells a perpetual
      // from a spot pair.
      push_query_pair(request.query, "instId", ref.symbol);
      break;
    case MarketVenue::Bybit:
      request = select_public_base_url(ref, endpoints, "/v5/market/tickers");
      push_query_pair(request.query, "symbol", ref.symbol);
      // Bybit serves both markets from one path under the same symbol, so the category is what
      // separates BTCUSDT spot from the perpetual.
      push_query_pair(request.query, "category", ref.perpetual ? "linear" : "spot");
      break;
    case MarketVenue::Bitget:
      request = select_public_base_url(
          ref, endpoints, ref.perpetual ? "/api/v2/mix/market/ticker" : "/api/v2/spot/market/tickers");
      push_query_pair(request.query, "symbol", ref.symbol);
      // The mix path covers several futures product lines and needs the USDT one named; the spot
      // path has no such choice.
      if (ref.perpetual) push_query_pair(request.query, "productType", "USDT-FUTURES");
      break;
    case MarketVenue::Gate:
      request = select_public_base_url(
          ref, endpoints, ref.perpetual ? "/api/v4/futures/usdt/tickers" : "/api/v4/spot/tickers");
      push_query_pair(request.query, ref.perpetual ? "contract" : "currency_pair", ref.symbol);
      break;
  }
  return request;
}

PublicRequest build_clock_request(const MarketRef& ref, const VenueEndpoints& endpoints) {
  switch (ref.venue) {
    case MarketVenue::Binance:
      return select_public_base_url(ref, endpoints, ref.perpetual ? "/fapi/v1/time" : "/api/v3/time");
    case MarketVenue::Okx:
      return select_public_base_url(ref, endpoints, "/api/v5/public/time");
    case MarketVenue::Bybit:
      return select_public_base_url(ref, endpoints, "/v5/market/time");
    case MarketVenue::Bitget:
      return select_public_base_url(ref, endpoints, "/api/v2/public/time");
    case MarketVenue::Gate:
      break;
  }
  // Gate's spot clock serves perpetual references as well, though under the base address chosen
  // for futures.
  return select_public_base_url(ref, endpoints, "/api/v4/spot/time");
}

// Asks for up to `limit` bars before `end_ms`, with the bound expressed in each venue's own terms.
// Only the Gate branch, which has to compute a start time, can fail.
Result<PublicRequest> build_klines_request(const MarketRef& ref, const VenueEndpoints& endpoints,
                                           std::string_view interval_code, std::int64_t interval_seconds,
                                           std::int64_t end_ms, std::uint32_t limit, bool first_request) {
  const std::string end = std::to_string(end_ms);
  // One millisecond earlier, for venues that include their end bound: a bar opening exactly at
  // `end_ms` stays out, so it is not fetched twice when a page ends where the next one begins.
  const std::string end_exclusive = std::to_string(end_ms - 1);
  const std::string limit_text = std::to_string(limit);
  PublicRequest request;
  switch (ref.venue) {
    case MarketVenue::Binance:
      request = select_public_base_url(ref, endpoints, ref.perpetual ? "/fapi/v1/klines" : "/api/v3/klines");
      push_query_pair(request.query, "symbol", ref.symbol);
      push_query_pair(request.query, "interval", interval_code);
      push_query_pair(request.query, "endTime", end_exclusive);
      push_query_pair(request.query, "limit", limit_text);
      return request;
    case MarketVenue::Okx:
      // OKX serves recent bars and older history from separate paths, so only the first page reads
      // the recent one.
      request = select_public_base_url(
          ref, endpoints, first_request ? "/api/v5/market/candles" : "/api/v5/market/history-candles");
      push_query_pair(request.query, "instId", ref.symbol);
      push_query_pair(request.query, "bar", interval_code);
      // OKX's "after" returns bars older than the given time, so the bound is passed without
      // taking a millisecond off.
      push_query_pair(request.query, "after", end);
      push_query_pair(request.query, "limit", limit_text);
      return request;
    case MarketVenue::Bybit:
      request = select_public_base_url(ref, endpoints, "/v5/market/kline");
      push_query_pair(request.query, "category", ref.perpetual ? "linear" : "spot");
      push_query_pair(request.query, "symbol", ref.symbol);
      push_query_pair(request.query, "interval", interval_code);
      push_query_pair(request.query, "end", end_exclusive);
      push_query_pair(request.query, "limit", limit_text);
      return request;
    case MarketVenue::Bitget:
      request = select_public_base_url(
          ref, endpoints,
          ref.perpetual ? "/api/v2/mix/market/history-candles" : "/api/v2/spot/market/history-candles");
      push_query_pair(request.query, "symbol", ref.symbol);
      push_query_pair(request.query, "granularity", interval_code);
      if (ref.perpetual) push_query_pair(request.query, "productType", "USDT-FUTURES");
      push_query_pair(request.query, "endTime", end);
      push_query_pair(request.query, "limit", limit_text);
      return request;
    case MarketVenue::Gate:
      break;
  }
  // Gate is asked for a range in seconds instead of a bar count. Taking the millisecond off before
  // dividing keeps a bar that opens at `end_ms` out: 1700000040000 gives 1700000039. With
  // 60-second bars and a limit of 100 the span is 5940 seconds, so the range starts at 1699994099.
  const std::int64_t to = (end_ms - 1) / 1000;
  std::int64_t span = 0;
  std::int64_t from = 0;
  // The limit is widened to a signed type before the subtraction, so a limit of 0 gives -1 and
  // does not wrap round to a huge count.
  if (__builtin_mul_overflow(interval_seconds, static_cast<std::int64_t>(limit) - 1, &span) ||
      __builtin_sub_overflow(to, span, &from)) {
    return EngineError("Gate range overflow");
  }
  // A range that would start at or before the epoch is refused and not shortened.
  if (from <= 0) return EngineError("insufficient Gate historical range");
  request = select_public_base_url(
      ref, endpoints, ref.perpetual ? "/api/v4/futures/usdt/candlesticks" : "/api/v4/spot/candlesticks");
  push_query_pair(request.query, ref.perpetual ? "contract" : "currency_pair", ref.symbol);
  push_query_pair(request.query, "interval", interval_code);
  push_query_pair(request.query, "from", std::to_string(from));
  push_query_pair(request.query, "to", std::to_string(to));
  if (ref.perpetual) push_query_pair(request.query, "timezone", "utc0");
  return request;
}

// Reads the delay in whole seconds, so "30" and "+30" both give 30. An absent or empty value, a
// non-digit or a number beyond 64 bits gives the default of 60.
std::int64_t retry_after_seconds(const std::optional<std::string>& value) {
  if (!value) return kDefaultRetryAfterSeconds;
  std::string_view digits = *value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return kDefaultRetryAfterSeconds;
  std::uint64_t seconds = 0;
  for (char c : digits) {
    // The date form that HTTP also allows for this header ends up here, because its letters are
    // not digits.
    if (c < '0' || c > '9') return kDefaultRetryAfterSeconds;
    if (__builtin_mul_overflow(seconds, 10u, &seconds) ||
        __builtin_add_overflow(seconds, static_cast<unsigned>(c - '0'), &seconds)) {
      return kDefaultRetryAfterSeconds;
    }
  }
  // The block is clamped to an hour anyway; larger values only need to stay large.
  return seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(seconds);
}

Result<nlohmann::json> public_rest_get(const PublicMarketTransport& transport, const PublicRequest& request) {
  DURU_TRY_ASSIGN(const std::shared_ptr<HostPacing> host,
                  lookup_host_pacing(*transport.pacing_table, request.base_address));
  // Pacing comes before the request is built, so a failure here means that nothing was sent.
  DURU_TRY(pace_host(*host));

  ExchangeHttpRequest http;
  http.method = "GET";
  http.url = request_url(request);
  // Asks any cache on the way to check with the venue before reusing a stored answer, since an old
  // price or clock would mislead the caller.
  http.headers.emplace_back("cache-control", "no-cache");
  for (const auto& header : request.headers) http.headers.push_back(header);
  Result<ExchangeHttpResponse> answer = transport.client->send(http);
  if (!answer) return std::move(answer).error().with_context("public market REST request failed");

  // 429 is HTTP's "too many requests", and Binance answers 418 to an address that kept sending
  // after it. The block must be recorded before the status check below, which returns an error for
  // both codes.
  if (answer->status == 429 || answer->status == 418) {
    DURU_TRY_ASSIGN(const std::shared_ptr<HostPacing> blocked,
                    lookup_host_pacing(*transport.pacing_table, request.base_address));
    block_host(*blocked, retry_after_seconds(answer->retry_after));
  }
  // Only 2xx counts as success, so a redirect that reaches this point is reported as an error, and
  // the body of a failed answer is not parsed.
  if (answer->status < 200 || answer->status > 299) {
    return EngineError("public market REST returned HTTP " + http_status_text(answer->status));
  }
  // An error the venue reports inside a 2xx answer is not noticed here; check_public_envelope has
  // to be applied to the returned document.
  Result<nlohmann::json> document = read_json_text(answer->body);
  if (!document) return std::move(document).error().with_context("invalid public market JSON");
  return std::move(*document);
}

}  // namespace duru::trader

// Public market requests: the candle requests of each venue, Retry-After values, and the public GET's
// pacing, rate-limit blocks and failures, on a hand-moved clock with a scripted client.
#include "exchanges/market_data/public_request.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <nlohmann/json.hpp>

#include "exchanges/exchange_test_support.hpp"
#include "exchanges/market_data/http_status_text.hpp"

namespace duru::trader {
namespace {

// Joins the parts in the order they were built, so the tests pin the order of the query as well.
// Nothing is escaped, and an empty query adds no question mark.
std::string url_of(const PublicRequest& request) {
  std::string url = request.base_address + request.path;
  for (std::size_t i = 0; i < request.query.size(); ++i) {
    url += (i == 0 ? "?" : "&") + request.query[i].first + "=" + request.query[i].second;
  }
  return url;
}

TEST(PublicRequest, CandleRequestsOfEachVenue) {
  const VenueEndpoints endpoints;
  struct Case {
    const char* exchange;
    const char* environment;
    const char* market;
    // The interval in the venue's own spelling: one minute is 1 for Bybit and 1m for the others in
    // the table.
    const char* code;
    // Tells the first page from later ones. For OKX it chooses between the candles path and the
    // history-candles path; the two OKX cases show one of each.
    bool first;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"binance", "demo", "swap", "1m", true,
       "https://demo-fapi.binance.com/fapi/v1/"
       "klines?symbol=BTCUSDT&interval=1m&endTime=1700000039999&limit=7"},
      {"okx", "live", "swap", "1m", true,
       "https://www.okx.com/api/v5/market/candles?instId=BTC-USDT-SWAP&bar=1m&after=1700000040000&limit=7"},
      {"okx", "live", "spot", "1m", false,
       "https://www.okx.com/api/v5/market/"
       "history-candles?instId=BTC-USDT&bar=1m&after=1700000040000&limit=7"},
      {"bybit", "live", "spot", "1", true,
       "https://api.bybit.com/v5/market/"
       "kline?category=spot&symbol=BTCUSDT&interval=1&end=1700000039999&limit=7"},
      {"bitget", "live", "swap", "1m", true,
       "https://api.bitget.com/api/v2/mix/market/history-candles?symbol=BTCUSDT&granularity=1m&"
       "productType=USDT-FUTURES&endTime=1700000040000&limit=7"},
      {"gate", "live", "swap", "1m", true,
       "https://api.gateio.ws/api/v4/futures/usdt/candlesticks?contract=BTC_USDT&interval=1m&from=1699999679&"
       "to=1700000039&timezone=utc0"},
      {"gate", "demo", "spot", "1m", true,
       "https://fx-api-testnet.gateio.ws/api/v4/spot/candlesticks?currency_pair=BTC_USDT&interval=1m&"
       "from=1699999679&to=1700000039"},
  };
  for (const Case& c : cases) {
    const MarketRef ref = *parse_market_ref(c.exchange, c.environment, "BTCUSDT", c.market);
    // All cases ask for 7 candles of 60 s before 1700000040000, and the venues differ in how they
    // state that end. Binance and Bybit get it less 1 ms, OKX and Bitget get it as it is. Gate
    // gets seconds and a range without a limit: to is 1700000040 - 1 = 1700000039, and from is 6 *
    // 60 = 360 s earlier, 1699999679.
    const Result<PublicRequest> request =
        build_klines_request(ref, endpoints, c.code, 60, 1700000040000, 7, c.first);
    ASSERT_TRUE(request) << request.error().to_string();
    EXPECT_EQ(url_of(*request), c.expected);
  }
  const MarketRef gate = *parse_market_ref("gate", "live", "BTCUSDT", "spot");
  // An end of 60000 ms gives to = 59, and 360 s before that lies below zero, so the range is
  // refused and no negative start is sent.
  EXPECT_EQ(build_klines_request(gate, endpoints, "1m", 60, 60000, 7, true).error().to_string(),
            "insufficient Gate historical range");
  // Six intervals of 2^62 s do not fit in 64 bits. The builder must report this, since signed
  // overflow is undefined in C++.
  EXPECT_EQ(build_klines_request(gate, endpoints, "1w", std::int64_t{1} << 62, 1700000040000, 7, true)
                .error()
                .to_string(),
            "Gate range overflow");
  const MarketRef bitget_demo = *parse_market_ref("bitget", "demo", "BTCUSDT", "spot");
  // Bitget's demo is chosen by a header, so losing it would send the request out as a live one.
  EXPECT_EQ(build_ticker_request(bitget_demo, endpoints).headers, (HttpHeaders{{"paptrading", "1"}}));
  EXPECT_EQ(url_of(build_clock_request(gate, endpoints)), "https://api.gateio.ws/api/v4/spot/time");
}

TEST(PublicRequest, RetryAfterSecondsAndStatusTexts) {
  EXPECT_EQ(retry_after_seconds(std::string("5")), 5);
  // A leading plus sign is accepted, and large values pass through unchanged; the limit of one
  // hour is applied later, when the host is blocked.
  EXPECT_EQ(retry_after_seconds(std::string("+7200")), 7200);
  // None of these is a plain count of seconds that fits the type: there are an empty value, a lone
  // sign, a negative, a fraction, an HTTP date and an overflow. All fall back to 60 s, as a
  // missing header does.
  for (const char* other :
       {"", "+", "-5", "1.5", "Wed, 21 Oct 2015 07:28:00 GMT", "99999999999999999999999"}) {
    EXPECT_EQ(retry_after_seconds(std::string(other)), 60) << other;
  }
  EXPECT_EQ(retry_after_seconds(std::nullopt), 60);
  EXPECT_EQ(http_status_text(429), "429 Too Many Requests");
  EXPECT_EQ(http_status_text(418), "418 I'm a teapot");
  EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
}

// Answers from a script of responses, Retry-After included.
class ScriptedClient final : public ExchangeHttpClient {
 public:
  // Answers are used from the front, one for each send. A test must queue one before any call that
  // is meant to reach the client, because front() on an empty deque is undefined.
  std::deque<Result<ExchangeHttpResponse>> script;
  std::vector<ExchangeHttpRequest> sent;
  // The request is recorded before the answer is taken, so sent also holds the requests whose
  // scripted answer is an error.
  Result<ExchangeHttpResponse> send(const ExchangeHttpRequest& request) override {
    sent.push_back(request);
    Result<ExchangeHttpResponse> next = std::move(script.front());
    script.pop_front();
    return next;
  }
};

TEST(PublicRequest, GetPacesBlocksOnRateLimitsAndReportsFailures) {
  testing::ManualClock clock;
  HostPacingTable table(clock);
  auto client = std::make_shared<ScriptedClient>();
  // The transport holds a plain pointer to the table, so the table and the clock it uses must
  // outlive it. The test keeps its own share of the client to add answers and read what was sent.
  const PublicMarketTransport transport{client, std::make_shared<const VenueEndpoints>(), &table};
  const MarketRef ref = *parse_market_ref("binance", "live", "BTCUSDT", "spot");
  const PublicRequest request = build_ticker_request(ref, *transport.endpoints);
  // Queues one answer; leaving out the last argument stands for a response without a Retry-After
  // header.
  auto answer = [&](std::uint16_t status, std::string body,
                    std::optional<std::string> retry_after = std::nullopt) {
    client->script.push_back(ExchangeHttpResponse{status, std::move(body), std::move(retry_after)});
  };

  answer(200, R"({"symbol":"BTCUSDT","price":"1"})");
  answer(200, "<html>");
  const Result<nlohmann::json> first = public_rest_get(transport, request);
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(client->sent[0].url, "https://api.binance.com/api/v3/ticker/price?symbol=BTCUSDT");
  EXPECT_EQ(client->sent[0].headers, (HttpHeaders{{"cache-control", "no-cache"}}));
  // The parser's own message follows the prefix and is left open, so the test does not depend on
  // its wording.
  EXPECT_EQ(public_rest_get(transport, request).error().to_string().rfind("invalid public market JSON: ", 0),
            0u);
  // The first request went out at once. The second came at the same moment on the manual clock and
  // had to wait 250 ms for the host's spacing.
  EXPECT_EQ(clock.slept(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250)});

  // A 429 asking for 5 s blocks the host for the least block, 60 s: every request fails at once until only
  // 250 ms are left, then waits them out.
  clock.advance(std::chrono::seconds(1));
  answer(429, "", "5");
  EXPECT_EQ(public_rest_get(transport, request).error().to_string(),
            "public market REST returned HTTP 429 Too Many Requests");
  // 59.5 s into the 60 s block, 500 ms are left. That is more than the 250 ms a request may wait,
  // so it fails without reaching the client, whose script is empty here.
  clock.advance(std::chrono::milliseconds(59500));
  EXPECT_EQ(public_rest_get(transport, request).error().to_string(),
            "exchange rate-limit cooldown; reconciliation must wait");
  // Now 200 ms are left, so the request sleeps through them and is sent. Its 418 blocks the host
  // as a 429 does, and without a Retry-After header the block lasts the default 60 s.
  clock.advance(std::chrono::milliseconds(300));
  answer(418, "");
  EXPECT_EQ(public_rest_get(transport, request).error().to_string(),
            "public market REST returned HTTP 418 I'm a teapot");
  // With 59 s gone, 1 s of the new block is left, which is again too long to wait out.
  clock.advance(std::chrono::seconds(59));
  EXPECT_EQ(public_rest_get(transport, request).error().to_string(),
            "exchange rate-limit cooldown; reconciliation must wait");

  // A block of 7200 s is held to an hour.
  clock.advance(std::chrono::seconds(1));
  answer(429, "", "7200");
  EXPECT_FALSE(public_rest_get(transport, request));
  // After 3599 s, 1 s is left of the hour. The request still fails, so the block was not cut
  // shorter; the next step shows that it ends at 3600 s and not at 7200 s.
  clock.advance(std::chrono::seconds(3599));
  EXPECT_EQ(public_rest_get(transport, request).error().to_string(),
            "exchange rate-limit cooldown; reconciliation must wait");
  clock.advance(std::chrono::seconds(1));
  // The client itself fails here, with no HTTP status at all. Reaching this error also proves that
  // the hour's block is over.
  client->script.push_back(EngineError("HTTP response body failed"));
  EXPECT_EQ(public_rest_get(transport, request).error().to_string(),
            "public market REST request failed: HTTP response body failed");
  // A 503 is reported with its status text like the other refusals. The clock moves on 1 s first,
  // which is past the 250 ms spacing.
  answer(503, "");
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(public_rest_get(transport, request).error().to_string(),
            "public market REST returned HTTP 503 Service Unavailable");
}

}  // namespace
}  // namespace duru::trader

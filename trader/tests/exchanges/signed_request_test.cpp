// Building signed requests: each venue's documented recipe, header order, query and body texts, and the
// refusals that stop a request before it is built.
#include "exchanges/transport/signed_request.hpp"

#include <gtest/gtest.h>

#include "exchanges/transport/request_signing.hpp"
#include "exchange_test_support.hpp"

namespace duru::trader {
namespace {

using testing::make_test_adapter;

// The HTTP client is null because these tests stop at the built request; an adapter from here must
// not be used to send.
HardenedAdapter adapter_for(Exchange exchange, bool testnet, ApiCredentials credentials) {
  return make_test_adapter(exchange, testnet, std::move(credentials), nullptr);
}

// Uses EXPECT because the ASSERT macros need a function returning void. On failure it returns an
// empty request, so the caller's checks fail in the normal way without dereferencing an error. The
// streamed error text is evaluated only when the expectation fails.
ExchangeHttpRequest build(const HardenedAdapter& adapter, const VenueCall& call, std::int64_t now_ms) {
  Result<ExchangeHttpRequest> request = build_signed_request(adapter, call, now_ms);
  EXPECT_TRUE(request.ok()) << request.error().to_string();
  return request.ok() ? *request : ExchangeHttpRequest();
}

// Compares names exactly, including letter case. The marker "<absent>" keeps a header that was not
// set distinct from one with an empty value.
std::string header(const ExchangeHttpRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (key == name) return value;
  }
  return "<absent>";
}

// Keeps the order of the request, so comparing the list checks the sequence as well as the
// presence of headers, and an extra header fails too.
std::vector<std::string> header_names(const ExchangeHttpRequest& request) {
  std::vector<std::string> names;
  for (const auto& entry : request.headers) names.push_back(entry.first);
  return names;
}

// Calls are signed unless a test switches it off. A body of nullopt means that there is none,
// which differs from a body holding JSON null.
VenueCall call_of(std::string method, std::string path, QueryPairs query = {},
                  std::optional<nlohmann::json> body = std::nullopt) {
  VenueCall call;
  call.method = std::move(method);
  call.path = std::move(path);
  call.query = std::move(query);
  call.body = std::move(body);
  call.signed_call = true;
  return call;
}

// Checks the hash functions against published values first. Several tests below compute their
// expected signature with these same functions, so a mistake in one of them would cancel out there
// and go unseen.
TEST(RequestSigning, KnownAnswers) {
  // RFC 4231 test case 2, and the empty text's SHA-512.
  EXPECT_EQ(hmac_sha256_hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hmac_sha512_hex("Jefe", "what do ya want for nothing?"),
            "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a3"
            "4d4a6b4b636e070a38bce737");
  EXPECT_EQ(sha512_hex(""),
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd"
            "47417a81a538327af927da3e");
  // A key longer than the block is hashed first (RFC 4231 test case 6).
  EXPECT_EQ(hmac_sha256_hex(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  // A SHA-256 result has 32 bytes, and base64 turns each started group of 3 into 4 characters: 11
  // groups give 44, padding included.
  EXPECT_EQ(hmac_sha256_base64("k", "m").size(), 44u);
}

// The time is passed in, so the signature is a fixed text and can be compared as a literal.
TEST(SignedRequest, BinanceSignsTheQueryAndAppendsTheSignatureLast) {
  const auto adapter = adapter_for(Exchange::Binance, false, ApiCredentials("binance-key", "binance-test-secret", {}));
  VenueCall call = call_of("GET", "/api/v3/order", {{"symbol", "BTCUSDT"}});
  const ExchangeHttpRequest request = build(adapter, call, 1700000000000);
  EXPECT_EQ(request.url,
            "https://api.binance.com/api/v3/order?symbol=BTCUSDT&timestamp=1700000000000&recvWindow=5000"
            "&signature=22c23a57ff22457d6e869ba9649c73c26f2957aa36f907bb28b9e62fc594f20e");
  EXPECT_EQ(header_names(request), (std::vector<std::string>{"content-type", "x-mbx-apikey"}));
  EXPECT_EQ(header(request, "x-mbx-apikey"), "binance-key");
  EXPECT_FALSE(request.body.has_value());

  // The same call again, now unsigned, on the futures testnet and with empty credentials:
  // timestamp, recvWindow, signature and key header all disappear, and only the original query is
  // left.
  call.asset_type = AssetType::Futures;
  call.signed_call = false;
  const ExchangeHttpRequest futures = build(adapter_for(Exchange::Binance, true, {}), call, 1);
  EXPECT_EQ(futures.url, "https://demo-fapi.binance.com/api/v3/order?symbol=BTCUSDT");
  EXPECT_EQ(header_names(futures), (std::vector<std::string>{"content-type"}));
}

TEST(SignedRequest, OkxSignsTimeMethodPathAndBody) {
  const auto live = adapter_for(Exchange::Okx, false, ApiCredentials("okx-key", "okx-test-secret", "phrase"));
  const ExchangeHttpRequest read = build(live, call_of("GET", "/api/v5/account/balance", {{"ccy", "BTC"}}),
                                         1607418537715);
  EXPECT_EQ(read.url, "https://www.okx.com/api/v5/account/balance?ccy=BTC");
  EXPECT_EQ(header_names(read), (std::vector<std::string>{"content-type", "ok-access-key", "ok-access-timestamp",
                                                          "ok-access-passphrase", "ok-access-sign"}));
  // The millisecond count 1607418537715 becomes ISO text in UTC, with the last three digits, 715,
  // as the fraction.
  EXPECT_EQ(header(read, "ok-access-timestamp"), "2020-12-08T09:08:57.715Z");
  // A literal and not a computed value, so this line also guards how the signed text is put
  // together.
  EXPECT_EQ(header(read, "ok-access-sign"), "zoyYBAbbthbWS/lMxs58ldmr49iLIYLocgewx2gd6g8=");
  EXPECT_EQ(header(read, "ok-access-passphrase"), "phrase");

  // The body goes out compact with sorted keys, and that exact text is signed.
  const auto demo = adapter_for(Exchange::Okx, true, ApiCredentials("okx-key", "okx-test-secret", "phrase"));
  // Written in the order sz, instId, side on purpose: the JSON object sorts its keys, so the sent
  // text starts with instId. Signing any other rendering of the body would give a signature that
  // does not match what is sent.
  const nlohmann::json body = {{"sz", "1"}, {"instId", "BTC-USDT"}, {"side", "buy"}};
  const ExchangeHttpRequest write = build(demo, call_of("POST", "/api/v5/trade/order", {}, body), 1607418537715);
  ASSERT_TRUE(write.body.has_value());
  EXPECT_EQ(*write.body, R"({"instId":"BTC-USDT","side":"buy","sz":"1"})");
  EXPECT_EQ(header(write, "ok-access-sign"),
            hmac_sha256_base64("okx-test-secret", "2020-12-08T09:08:57.715ZPOST/api/v5/trade/order" + *write.body));
  // The simulated-trading header comes right after content-type and belongs to the demo account
  // only; the live request above must not have it.
  EXPECT_EQ(header_names(write)[1], "x-simulated-trading");
  EXPECT_EQ(header(read, "x-simulated-trading"), "<absent>");
}

TEST(SignedRequest, BitgetGateAndBybitRecipes) {
  const ApiCredentials credentials("the-key", "the-secret", "the-phrase");
  const std::int64_t now = 1700000000123;

  const ExchangeHttpRequest bitget =
      build(adapter_for(Exchange::Bitget, true, credentials),
            call_of("POST", "/api/v3/trade/place-order", {}, nlohmann::json{{"b", 1}, {"a", "x"}}), now);
  EXPECT_EQ(header_names(bitget), (std::vector<std::string>{"content-type", "paptrading", "x-channel-api-code",
                                                            "access-key", "access-timestamp", "access-passphrase",
                                                            "access-sign"}));
  // The signed text is milliseconds, method, path and compact body, joined without separators; the
  // body is again sorted, with "a" before "b".
  EXPECT_EQ(header(bitget, "access-sign"),
            hmac_sha256_base64("the-secret", "1700000000123POST/api/v3/trade/place-order{\"a\":\"x\",\"b\":1}"));
  EXPECT_EQ(header(bitget, "x-channel-api-code"), BrokerCodes().bitget_channel_code);

  // Gate signs five lines; a GET without body hashes the empty body in the fourth.
  const ExchangeHttpRequest gate =
      build(adapter_for(Exchange::Gate, false, credentials),
            call_of("GET", "/api/v4/spot/orders", {{"currency_pair", "BTC_USDT"}}), now);
  EXPECT_EQ(gate.url, "https://api.gateio.ws/api/v4/spot/orders?currency_pair=BTC_USDT");
  EXPECT_EQ(header_names(gate), (std::vector<std::string>{"content-type", "x-gate-channel-id", "key", "timestamp",
                                                          "sign"}));
  // Gate uses whole seconds, so 1700000000123 loses its last three digits. The same seconds close
  // the signed text, and header and signature must agree.
  EXPECT_EQ(header(gate, "timestamp"), "1700000000");
  EXPECT_EQ(header(gate, "sign"),
            hmac_sha512_hex("the-secret", "GET\n/api/v4/spot/orders\ncurrency_pair=BTC_USDT\n" + sha512_hex("") +
                                              "\n1700000000"));

  // Bybit signs the query for GET and the body (empty here) for any other method.
  const auto bybit = adapter_for(Exchange::Bybit, false, credentials);
  const ExchangeHttpRequest get = build(bybit, call_of("GET", "/v5/order/realtime", {{"category", "linear"}}), now);
  // The signed text is the time, the key, the receive window 5000 and then the query, without its
  // question mark.
  EXPECT_EQ(header(get, "x-bapi-sign"), hmac_sha256_hex("the-secret", "1700000000123the-key5000category=linear"));
  // This DELETE has a query too, but the expected text ends after 5000: the query is left out of
  // the signature and the empty body adds nothing.
  const ExchangeHttpRequest del = build(bybit, call_of("DELETE", "/v5/order/x", {{"category", "linear"}}), now);
  EXPECT_EQ(header(del, "x-bapi-sign"), hmac_sha256_hex("the-secret", "1700000000123the-key5000"));
  EXPECT_EQ(header_names(del), (std::vector<std::string>{"content-type", "referer", "x-bapi-api-key",
                                                         "x-bapi-timestamp", "x-bapi-recv-window", "x-bapi-sign-type",
                                                         "x-bapi-sign"}));
  EXPECT_EQ(build(adapter_for(Exchange::Bybit, true, credentials), call_of("GET", "/v5/x"), now).url,
            "https://api-demo.bybit.com/v5/x");
}

// Names and values are both encoded. A space becomes %20 and not a plus, a slash in a value
// becomes %2F, and "~" and "." stay as they are. Encoding works on UTF-8 bytes, so one accented
// letter gives two escapes.
TEST(SignedRequest, QueryValuesArePercentEncoded) {
  VenueCall call = call_of("GET", "/p", {{"k y", "a b/c~d.e"}, {"u", "\xC3\xA9"}});
  call.signed_call = false;
  EXPECT_EQ(build(adapter_for(Exchange::Okx, false, {}), call, 0).url,
            "https://www.okx.com/p?k%20y=a%20b%2Fc~d.e&u=%C3%A9");
}

TEST(SignedRequest, RefusesBeforeBuilding) {
  struct Case {
    Exchange exchange;
    ApiCredentials credentials;
    std::string path;
    bool signed_call;
    std::string expected;  // empty: builds
  };
  const ApiCredentials full("k", "s", "p");
  // The rows mark the edges of each check. Two dots are refused in the path but allowed after the
  // question mark. A passphrase is needed only for signed OKX and Bitget calls, and an empty one
  // counts as none. In credentials a line feed or carriage return is refused, since it could start
  // a new header, while a tab or a byte above 127 passes.
  const std::vector<Case> cases = {
      {Exchange::Okx, full, "/api/../secret", true, "invalid internal request path"},
      {Exchange::Okx, full, "api/v5", true, "invalid internal request path"},
      {Exchange::Okx, full, "", true, "invalid internal request path"},
      {Exchange::Okx, full, "/api/v5?next=..", true, ""},
      {Exchange::Binance, ApiCredentials("", "s", {}), "/p", true, "credentials required"},
      {Exchange::Bybit, ApiCredentials("k", "", {}), "/p", true, "credentials required"},
      {Exchange::Okx, ApiCredentials("k", "s", {}), "/p", true, "passphrase required"},
      {Exchange::Bitget, ApiCredentials("k", "s", ""), "/p", true, "passphrase required"},
      {Exchange::Okx, ApiCredentials("k", "s", {}), "/p", false, ""},
      {Exchange::Gate, ApiCredentials("k", "s", {}), "/p", true, ""},
      {Exchange::Bybit, ApiCredentials("k\nInjected: 1", "s", {}), "/p", true, "invalid credential header"},
      {Exchange::Okx, ApiCredentials("k", "s", "p\r"), "/p", true, "invalid credential header"},
      {Exchange::Okx, ApiCredentials("k\t", "s", "p\x80"), "/p", true, ""},
      {Exchange::Okx, full, "/a b", false, "Bad path"},
  };
  for (const Case& c : cases) {
    VenueCall call = call_of("GET", c.path);
    call.signed_call = c.signed_call;
    const auto built = build_signed_request(adapter_for(c.exchange, false, c.credentials), call, 0);
    // A successful build is turned into an empty text, which matches the empty expected column of
    // the rows that should build.
    EXPECT_EQ(built.ok() ? std::string() : built.error().to_string(), c.expected) << c.path;
  }
}

// The value -1 tests rounding: it must go back to the last millisecond of 1969, where division
// towards zero would stay in 1970. The last value falls on 29 February 2000, a leap day because
// 2000 is divisible by 400, and 042 shows that the milliseconds are padded to three digits.
TEST(SignedRequest, TimestampsFollowTheCalendar) {
  EXPECT_EQ(format_timestamp_iso(1738314307042), "2025-01-31T09:05:07.042Z");
  EXPECT_EQ(format_timestamp_iso(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(format_timestamp_iso(-1), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(format_timestamp_iso(951782400000), "2000-02-29T00:00:00.000Z");
}

}  // namespace
}  // namespace duru::trader

// The account's position mode from each venue's answer, and the one signed request the lookup sends.
#include "exchanges/reconciliation/position_mode_lookup.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "exchanges/exchange_test_support.hpp"

namespace duru::trader {
namespace {

// Checks how five venues' answers become a position mode, in two layers: parsed JSON given
// straight to read_position_mode, and fetch_position_mode run through an adapter on a recording
// HTTP client. The client is scripted before a call and asked afterwards what was sent. Both
// layers end in mode_text, which folds a Result into one string, the mode's name or the error's
// text, so a table needs a single expected column for successes and failures.
std::string mode_text(const Result<PositionMode>& mode) {
  return mode ? std::string(position_mode_name(*mode)) : mode.error().to_string();
}

TEST(PositionModeLookup, ReadsEachVenuesAnswer) {
  struct Case {
    Exchange exchange;
    const char* body;
    const char* expected;
  };
  // A value must match exactly: net_mode reads as one_way but NET_MODE is an error, never a
  // default. For Bybit the mode is inferred from the position indexes, as number or text: 0 means
  // one_way, 1 and 2 mean hedge, and a list holding both 0 and 1 is refused. Index 256 must fail
  // as well; narrowed to eight bits it would become 0 and pass for one_way.
  const std::vector<Case> cases = {
      {Exchange::Okx, R"({"code":"0","data":[{"posMode":"net_mode"}]})", "one_way"},
      {Exchange::Okx, R"({"code":"0","data":[{"posMode":"long_short_mode"}]})", "hedge"},
      {Exchange::Okx, R"({"code":"0","data":[{"posMode":"NET_MODE"}]})", "unknown position mode"},
      {Exchange::Okx, R"({"code":"0","data":[]})", "account config unavailable"},
      {Exchange::Okx, R"({"code":"0","data":{"posMode":"net_mode"}})", "missing exchange result list"},
      {Exchange::Okx, R"({"code":"0"})", "missing response data"},
      {Exchange::Okx, R"({"code":"0","data":[{}]})", "missing exchange field posMode"},
      {Exchange::Binance, R"({"dualSidePosition":false})", "one_way"},
      {Exchange::Binance, R"({"dualSidePosition":true})", "hedge"},
      {Exchange::Binance, R"({"dualSidePosition":"true"})", "position mode unavailable"},
      {Exchange::Binance, R"({})", "position mode unavailable"},
      {Exchange::Bitget, R"({"code":"00000","data":{"holdMode":"one_way_mode"}})", "one_way"},
      {Exchange::Bitget, R"({"code":"00000","data":{"holdMode":"hedge_mode"}})", "hedge"},
      {Exchange::Bitget, R"({"code":"00000","data":{"holdMode":"Hedge_Mode"}})", "unknown holding mode"},
      {Exchange::Gate, R"({"in_dual_mode":false,"total":"1"})", "one_way"},
      {Exchange::Gate, R"({"in_dual_mode":true})", "hedge"},
      {Exchange::Gate, R"({"in_dual_mode":1})", "position mode unavailable"},
      {Exchange::Bybit, R"({"retCode":0,"result":{"list":[{"positionIdx":0}]}})", "one_way"},
      {Exchange::Bybit, R"({"retCode":0,"result":{"list":[{"positionIdx":1},{"positionIdx":"2"}]}})", "hedge"},
      {Exchange::Bybit, R"({"retCode":0,"result":{"list":[{"positionIdx":0},{"positionIdx":1}]}})",
       "inconsistent Bybit position mode"},
      {Exchange::Bybit, R"({"retCode":0,"result":{"list":[{"positionIdx":3}]}})", "inconsistent Bybit position mode"},
      {Exchange::Bybit, R"({"retCode":0,"result":{"list":[]}})",
       "Bybit empty position list cannot establish position mode"},
      // An unreadable index fails the lookup even where the others would decide it.
      {Exchange::Bybit, R"({"retCode":0,"result":{"list":[{"positionIdx":1},{"positionIdx":"-1"}]}})",
       "invalid position index"},
      {Exchange::Bybit, R"({"retCode":0,"result":{"list":[{"positionIdx":256}]}})", "invalid position index"},
      {Exchange::Bybit, R"({"retCode":0,"result":{}})", "position mode unavailable"},
      {Exchange::Bybit, R"({"retCode":0,"result":{"list":{}}})", "missing exchange result list"},
      {Exchange::Bybit, R"({"retCode":0})", "missing response result"},
  };
  for (const Case& c : cases) {
    // Only as many characters as the expected text has are compared. A result shorter than that is
    // compared whole and fails, since substr clamps the length.
    const std::string got = mode_text(read_position_mode(c.exchange, nlohmann::json::parse(c.body)));
    // Causes follow the message; the message itself is what each case is about.
    EXPECT_EQ(got.substr(0, std::string(c.expected).size()), c.expected) << c.body << " -> " << got;
  }
}

TEST(PositionModeLookup, SendsOneSignedGetPerLookup) {
  struct Case {
    Exchange exchange;
    const char* url_start;
    const char* body;
  };
  // The URL is matched by its start because Binance's continues with a timestamp that changes on
  // each run. Bybit's start shows BTC/USDT turned into BTCUSDT.
  const std::vector<Case> cases = {
      {Exchange::Okx, "https://www.okx.com/api/v5/account/config", R"({"code":"0","data":[{"posMode":"net_mode"}]})"},
      {Exchange::Binance, "https://fapi.binance.com/fapi/v1/positionSide/dual?timestamp=",
       R"({"dualSidePosition":false})"},
      {Exchange::Bitget, "https://api.bitget.com/api/v3/account/settings",
       R"({"code":"00000","data":{"holdMode":"one_way_mode"}})"},
      {Exchange::Gate, "https://api.gateio.ws/api/v4/futures/usdt/accounts", R"({"in_dual_mode":false})"},
      {Exchange::Bybit, "https://api.bybit.com/v5/position/list?category=linear&symbol=BTCUSDT",
       R"({"retCode":0,"result":{"list":[{"positionIdx":0}]}})"},
  };
  for (const Case& c : cases) {
    // A new client per venue keeps the request count of one case out of the next.
    auto client = std::make_shared<testing::RecordingHttpClient>();
    const HardenedAdapter adapter =
        testing::make_test_adapter(c.exchange, false, ApiCredentials("key", "secret", "phrase"), client);
    // Nothing is cached: every lookup asks again.
    client->answer(200, c.body);
    // One queued answer for each of the two lookups below.
    client->answer(200, c.body);
    EXPECT_EQ(mode_text(fetch_position_mode(adapter, "BTC/USDT", AssetType::Futures)), "one_way");
    EXPECT_EQ(mode_text(fetch_position_mode(adapter, "BTC/USDT", AssetType::Futures)), "one_way");
    const std::vector<ExchangeHttpRequest> sent = client->sent();
    // An assertion rather than an expectation, because sent[0] is read next and must exist.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "GET");
    // rfind with position 0 can match only at the start, so a result of 0 means the URL begins
    // with url_start.
    EXPECT_EQ(sent[0].url.rfind(c.url_start, 0), 0u) << sent[0].url;
    EXPECT_FALSE(sent[0].body.has_value());
    // The signature may travel in the query or in a header, so either place counts. The header
    // search is case-sensitive: a name spelled SIGN would not be found.
    bool signed_request = sent[0].url.find("&signature=") != std::string::npos;
    for (const auto& [name, value] : sent[0].headers) {
      signed_request = signed_request || name.find("sign") != std::string::npos;
    }
    EXPECT_TRUE(signed_request) << sent[0].url;
  }
}

// No answer is queued here, because both outcomes must be reached before any request is made. The
// spot call passes a malformed symbol on purpose: getting not_applicable instead of a symbol error
// shows that the asset type is looked at first.
TEST(PositionModeLookup, SpotAndBadSymbolsSendNothing) {
  for (Exchange exchange : {Exchange::Okx, Exchange::Binance, Exchange::Bitget, Exchange::Gate, Exchange::Bybit}) {
    auto client = std::make_shared<testing::RecordingHttpClient>();
    const HardenedAdapter adapter =
        testing::make_test_adapter(exchange, false, ApiCredentials("key", "secret", "phrase"), client);
    // Spot has no mode, whatever the symbol.
    EXPECT_EQ(mode_text(fetch_position_mode(adapter, "not a symbol", AssetType::Spot)), "not_applicable");
    EXPECT_EQ(mode_text(fetch_position_mode(adapter, "BTC USDT", AssetType::Futures)), "invalid trading symbol");
    EXPECT_TRUE(client->sent().empty());
  }
}

TEST(PositionModeLookup, TransportFailuresAreReturnedUnchanged) {
  auto client = std::make_shared<testing::RecordingHttpClient>();
  const HardenedAdapter adapter =
      testing::make_test_adapter(Exchange::Binance, false, ApiCredentials("key", "secret", std::nullopt), client);
  // The venue's own code has to survive into the error text, so that a rejected key can be told
  // from an answer that lacks the mode.
  client->answer(401, R"({"code":-2015,"msg":"Invalid API-key"})");
  const Result<PositionMode> mode = fetch_position_mode(adapter, "BTC/USDT", AssetType::Futures);
  // error() is read below, which needs a failed result, so the test stops here on a success.
  ASSERT_FALSE(mode);
  EXPECT_NE(mode.error().to_string().find("-2015"), std::string::npos) << mode.error().to_string();
}

}  // namespace
}  // namespace duru::trader

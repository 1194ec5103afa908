// The last price placement reads for the minimum notional: each venue's request and answer.
#include "exchanges/orders/placement_ticker.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "exchanges/reconciliation/reconciliation_fakes.hpp"
#include "exchanges/venues/exchange_names.hpp"

namespace duru::trader {
namespace {

// Turns a price or an error into one string, so a single expected column can hold both kinds of
// outcome. The text keeps the scale the venue sent: "65000.10" has to come back with its last
// zero.
std::string price_text(const Result<Decimal>& price) {
  return price ? price->to_string() : price.error().to_string();
}

// Hands parsed bodies straight to read_placement_ticker_price without a client, so the rows pin
// how an answer is read and nothing about how it is fetched.
TEST(PlacementTicker, ReadsTheFirstRowOfEachVenue) {
  struct Case {
    Exchange exchange;
    const char* body;
    const char* expected;
  };
  // The price sits under last for OKX and Gate, price for Binance and lastPrice for Bitget and
  // Bybit. An empty list means the ticker is unavailable, while a value of another type in the
  // list's place is a malformed answer. A Bybit result without any list counts as unavailable too.
  // In the first row a second entry priced 1 shows that the first one wins.
  const std::vector<Case> cases = {
      {Exchange::Okx, R"({"code":"0","data":[{"instId":"BTC-USDT-SWAP","last":"65000.5"},{"last":"1"}]})", "65000.5"},
      // The row's symbol is not compared: the venue answered for the symbol asked.
      {Exchange::Okx, R"({"code":"0","data":[{"instId":"ETH-USDT","last":65000}]})", "65000"},
      {Exchange::Okx, R"({"code":"0","data":[]})", "ticker unavailable"},
      {Exchange::Okx, R"({"code":"0","data":{"last":"1"}})", "missing exchange result list"},
      {Exchange::Okx, R"({"code":"0"})", "missing response data"},
      {Exchange::Okx, R"({"code":"0","data":[{"last":"0"}]})", "invalid nonpositive instrument field last"},
      {Exchange::Binance, R"({"symbol":"BTCUSDT","price":"65000.10"})", "65000.10"},
      {Exchange::Binance, R"({"symbol":"BTCUSDT","price":"-1"})", "invalid nonpositive instrument field price"},
      {Exchange::Binance, R"({"symbol":"BTCUSDT"})", "missing exchange field price"},
      {Exchange::Bitget, R"({"code":"00000","data":[{"symbol":"BTCUSDT","lastPrice":"64999.9"}]})", "64999.9"},
      {Exchange::Bitget, R"({"code":"00000","data":[{"symbol":"BTCUSDT","last":"64999.9"}]})",
       "missing exchange field lastPrice"},
      {Exchange::Gate, R"([{"currency_pair":"BTC_USDT","last":"65001"}])", "65001"},
      {Exchange::Gate, R"([])", "ticker unavailable"},
      {Exchange::Gate, R"({"last":"65001"})", "missing exchange result list"},
      {Exchange::Bybit, R"({"retCode":0,"result":{"list":[{"symbol":"BTCUSDT","lastPrice":"65002.0"}]}})", "65002.0"},
      {Exchange::Bybit, R"({"retCode":0,"result":{"category":"linear"}})", "ticker unavailable"},
      {Exchange::Bybit, R"({"retCode":0,"result":{"list":[]}})", "ticker unavailable"},
      {Exchange::Bybit, R"({"retCode":0,"result":{"list":{}}})", "missing exchange result list"},
      {Exchange::Bybit, R"({"retCode":0})", "missing response result"},
  };
  for (const Case& c : cases) {
    const std::string got = price_text(read_placement_ticker_price(c.exchange, nlohmann::json::parse(c.body)));
    // Compares just as many characters as the expected text has, so an error may go on with
    // further detail after the part named in the table.
    EXPECT_EQ(got.substr(0, std::string(c.expected).size()), c.expected) << c.body << " -> " << got;
  }
}

// The request is recorded whatever the answer, so one failing answer is enough to check both the
// URL and the error of a failed read.
TEST(PlacementTicker, SendsOneUnsignedGetForTheVenueSymbol) {
  struct Case {
    Exchange exchange;
    AssetType asset_type;
    const char* venue_symbol;
    const char* url;
  };
  // The symbol is already in the venue's own form. The asset type picks the rest: another host and
  // path for Binance, another path and parameter name for Gate, another category value for Bitget
  // and Bybit.
  const std::vector<Case> cases = {
      {Exchange::Okx, AssetType::Futures, "BTC-USDT-SWAP",
       "https://www.okx.com/api/v5/market/ticker?instId=BTC-USDT-SWAP"},
      {Exchange::Binance, AssetType::Futures, "BTCUSDT", "https://fapi.binance.com/fapi/v1/ticker/price?symbol=BTCUSDT"},
      {Exchange::Binance, AssetType::Spot, "BTCUSDT", "https://api.binance.com/api/v3/ticker/price?symbol=BTCUSDT"},
      {Exchange::Bitget, AssetType::Futures, "BTCUSDT",
       "https://api.bitget.com/api/v3/market/tickers?category=USDT-FUTURES&symbol=BTCUSDT"},
      {Exchange::Bitget, AssetType::Spot, "BTCUSDT",
       "https://api.bitget.com/api/v3/market/tickers?category=SPOT&symbol=BTCUSDT"},
      {Exchange::Gate, AssetType::Futures, "BTC_USDT",
       "https://api.gateio.ws/api/v4/futures/usdt/tickers?contract=BTC_USDT"},
      {Exchange::Gate, AssetType::Spot, "BTC_USDT", "https://api.gateio.ws/api/v4/spot/tickers?currency_pair=BTC_USDT"},
      {Exchange::Bybit, AssetType::Futures, "BTCUSDT",
       "https://api.bybit.com/v5/market/tickers?category=linear&symbol=BTCUSDT"},
      {Exchange::Bybit, AssetType::Spot, "BTCUSDT", "https://api.bybit.com/v5/market/tickers?category=spot&symbol=BTCUSDT"},
  };
  for (const Case& c : cases) {
    // A new venue for each row keeps its record of sent requests free of the rows before.
    testing::VenueReader venue(c.exchange);
    // The body is not JSON, so the expected http_503 shows that the status is judged before the
    // body matters.
    venue.client->answer(503, "busy");
    // A read that fails is an ordinary failure, never an unknown outcome.
    EXPECT_EQ(price_text(fetch_placement_ticker_price(venue.adapter, c.asset_type, c.venue_symbol)),
              display_exchange_name(c.exchange) + " rejected request (code http_503)");
    const std::vector<ExchangeHttpRequest> sent = venue.client->sent();
    // Stops the test on a wrong count, because sent[0] is read next. A count of one also shows
    // that the 503 is not retried.
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].method, "GET");
    // The whole URL is compared, so an added timestamp or signature pair would fail here.
    EXPECT_EQ(sent[0].url, c.url);
    EXPECT_FALSE(sent[0].body.has_value());
  }
}

}  // namespace
}  // namespace duru::trader

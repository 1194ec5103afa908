// Ticker answers of each venue: the row of the symbol, the price member, and the refusals.
#include "exchanges/market_data/ticker_price.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace duru::trader {
namespace {

// Runs read_ticker_price on parsed bodies without any transport, so each case isolates one rule
// about the shape of a venue's answer.
TEST(TickerPrice, EachVenuesRowAndPriceMember) {
  struct Case {
    const char* exchange;
    const char* market;
    const char* body;
    const char* expected;  // the price's text, or the error
  };
  // The success code must match in type as well as value: OKX wants the string "0" and refuses the
  // number 0, while Bybit wants the integer 0 and refuses both "0" and 0.0. Price text keeps its
  // digits, as in 65000.10. The JSON number 6.5e4 is read as a floating-point value and gives
  // 65000.0, while the same text in quotes gives 65000. Gate matches spot rows by currency_pair
  // and swap rows by contract, and passes over the entry 7, which is not an object.
  const std::vector<Case> cases = {
      {"binance", "spot", R"({"symbol":"BTCUSDT","price":"65000.10"})", "65000.10"},
      {"binance", "swap", R"({"symbol":"ETHUSDT","price":"1"})", "ticker symbol mismatch"},
      {"binance", "spot", R"({"code":-1121,"msg":"Invalid symbol."})", "Binance public API error: -1121"},
      {"okx", "swap",
       R"({"code":"0","data":[{"instId":"BTC-USDT","last":"1"},{"instId":"BTC-USDT-SWAP","last":6.5e4}]})",
       "65000.0"},
      {"okx", "spot", R"({"code":0,"data":[]})", "OKX public API error or missing code: 0"},
      {"bybit", "swap",
       R"({"retCode":0,"result":{"category":"linear","list":[{"symbol":"BTCUSDT","lastPrice":"6.5e4"}]}})",
       "65000"},
      {"bybit", "spot", R"({"retCode":0,"result":{"category":"linear","list":[]}})",
       "ticker category mismatch"},
      {"bybit", "spot", R"({"retCode":"0","result":{}})", "Bybit public API error or missing retCode: \"0\""},
      {"bybit", "spot", R"({"retCode":0.0,"result":{}})", "Bybit public API error or missing retCode: 0.0"},
      {"bitget", "spot", R"({"code":"00000","data":[{"symbol":"BTCUSDT","lastPr":"0"}]})",
       "ticker price must be positive"},
      {"bitget", "spot", R"({"code":"00000","data":[{"symbol":"BTCUSDT","lastPr":"-1"}]})",
       "ticker price must be positive"},
      {"bitget", "swap", R"({"code":"00000","data":{"symbol":"BTCUSDT"}})", "missing ticker array"},
      {"gate", "spot",
       R"([{"currency_pair":"BTC_USDT","last":"3.5"},{"currency_pair":"BTC_USDT","last":"3.6"}])",
       "duplicate ticker symbol"},
      {"gate", "swap", R"([{"currency_pair":"BTC_USDT","last":"3.5"},{"contract":"ETH_USDT","last":"3.6"}])",
       "ticker symbol missing or mismatched"},
      {"gate", "swap", R"([7,{"contract":"BTC_USDT","last":true}])", "expected a numeric string or number"},
      {"gate", "swap", R"([{"contract":"BTC_USDT","last":"1,5"}])", "invalid ticker decimal"},
      {"gate", "spot", R"({"label":"INVALID_CURRENCY","message":"x"})",
       "Gate public API error: \"INVALID_CURRENCY\""},
  };
  for (const Case& c : cases) {
    // The symbol is BTCUSDT throughout, so the row to look for depends on the venue and market
    // alone: BTC-USDT-SWAP for an OKX swap, BTC_USDT for Gate.
    const MarketRef ref = *parse_market_ref(c.exchange, "live", "BTCUSDT", c.market);
    const Result<Decimal> price = read_ticker_price(ref, nlohmann::json::parse(c.body));
    // A price and an error are compared as text alike, and the body is printed on failure because
    // several cases share a venue and market.
    EXPECT_EQ(price ? price->to_string() : price.error().to_string(), c.expected) << c.body;
  }
}

}  // namespace
}  // namespace duru::trader

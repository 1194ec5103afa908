// Order status lookups through a recording client: identifier rules, the request per venue, the record's
// choice and checks, and the strategy fallback of futures lookups by client order ID.
#include "exchanges/reconciliation/order_status_lookup.hpp"

#include <gtest/gtest.h>

#include "exchanges/reconciliation/reconciliation_fakes.hpp"
#include "exchanges/reconciliation/reconciliation_test_text.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;
using testing::outcome_text;
using testing::status_text;
using testing::VenueReader;
using Id = std::optional<std::string>;

// Gives the status or the error as one string. The default symbol is in the slash form, which each
// venue's request then shows in its own form, such as BTC-USDT or BTC_USDT.
std::string lookup(const VenueReader& reader, AssetType asset_type, const Id& id, const Id& client_id,
                   std::string_view symbol = "BTC/USDT") {
  return outcome_text(fetch_order_status(reader.adapter, symbol, asset_type, id, client_id), status_text);
}

TEST(OrderStatusLookup, IdentifierRulesComeBeforeAnyRequest) {
  struct Case {
    Exchange exchange;
    AssetType asset_type;
    Id id;
    Id client_id;
    std::string symbol;
    std::string expected;
  };
  // Two empty IDs count as none given, but an empty ID beside a filled one is invalid. The symbol
  // B@D shows the order of the checks: "algo:1" is turned away by the strategy lookup without a
  // word about the symbol, while "algo1", lacking the colon, is an ordinary ID and fails on the
  // symbol.
  const Case cases[] = {
      {Exchange::Okx, AssetType::Spot, std::nullopt, std::nullopt, "BTC/USDT",
       "error: exchange ID or client ID required"},
      {Exchange::Okx, AssetType::Spot, "", "", "BTC/USDT", "error: exchange ID or client ID required"},
      {Exchange::Okx, AssetType::Spot, "", "abc", "BTC/USDT", "error: invalid exchange order ID"},
      {Exchange::Okx, AssetType::Spot, std::string(101, '7'), std::nullopt, "BTC/USDT",
       "error: invalid exchange order ID"},
      {Exchange::Okx, AssetType::Spot, "12/3", std::nullopt, "BTC/USDT", "error: invalid exchange order ID"},
      {Exchange::Okx, AssetType::Spot, "123", "", "BTC/USDT", "error: invalid client order ID length"},
      {Exchange::Gate, AssetType::Futures, std::nullopt, "abc", "BTC/USDT",
       "error: Gate client ID must begin t-"},
      // Strategy IDs go to the strategy lookup before the symbol is read, on every venue.
      {Exchange::Okx, AssetType::Spot, "algo:1", std::nullopt, "B@D",
       "error: spot protection reconciliation unsupported"},
      {Exchange::Gate, AssetType::Spot, "algo:", std::nullopt, "B@D",
       "error: spot protection reconciliation unsupported"},
      {Exchange::Bybit, AssetType::Futures, "algo:1", std::nullopt, "BTCUSDT",
       "error: Bybit conditional orders use the regular order namespace"},
      {Exchange::Okx, AssetType::Spot, "algo1", std::nullopt, "B@D", "error: invalid trading symbol"},
  };
  for (const Case& c : cases) {
    const VenueReader reader(c.exchange);
    EXPECT_EQ(lookup(reader, c.asset_type, c.id, c.client_id, c.symbol), c.expected) << c.expected;
    // No answer was queued and no target may be recorded, so each refusal is decided from the
    // arguments alone.
    EXPECT_TRUE(reader.targets().empty()) << c.expected;
  }
  const VenueReader reader(Exchange::Okx);
  // One character less than the refused ID in the table: 100 is the longest that is still sent.
  // The empty data list then gives "order not found", which shows that the ID itself passed.
  const std::string longest(100, '7');
  reader.answer({{"code", "0"}, {"data", json::array()}});
  EXPECT_EQ(lookup(reader, AssetType::Spot, longest, std::nullopt), "error: order not found");
  EXPECT_EQ(reader.targets(),
            std::vector<std::string>{"/api/v5/trade/order?instId=BTC-USDT&ordId=" + longest});
}

TEST(OrderStatusLookup, EachVenueAsksAndChecksItsRecord) {
  // The answers are served one after another and the targets are the complete list of expected
  // requests, so a case with a single target also states that no second request is made.
  struct Case {
    const char* name;
    Exchange exchange;
    AssetType asset_type;
    Id id;
    Id client_id;
    std::vector<std::string> answers;
    std::vector<std::string> targets;
    std::string expected;
  };
  // Binance spot sends the exchange ID alone when both are given, but still compares the client ID
  // with the record, so 000b against 000a fails. Bybit turns to the order history only after an
  // empty open list: a second empty list means not found, and an answer without any list is an
  // error at once. A Gate ID is part of the path, so the colon in 12:3 is sent as %3A. For Okx, a
  // record of another instrument or another order is refused even though the venue returned it for
  // this request.
  const Case cases[] = {
      {"okx by client ID",
       Exchange::Okx,
       AssetType::Futures,
       std::nullopt,
       "abc1",
       {R"({"code":"0","data":[{"sz":"1","accFillSz":"0","avgPx":"","side":"buy","state":"live","ordId":"9",
            "clOrdId":"abc1","instId":"BTC-USDT-SWAP","posSide":"long"}]})"},
       {"/api/v5/trade/order?instId=BTC-USDT-SWAP&clOrdId=abc1"},
       "9 BTC-USDT-SWAP live abc1 1 0 - buy open - long"},
      {"binance spot sends only the exchange ID",
       Exchange::Binance,
       AssetType::Spot,
       "7",
       "x-TOLVAR000a",
       {R"({"origQty":"3","executedQty":"2","cummulativeQuoteQty":"50","avgPrice":"1","side":"BUY","status":"NEW",
            "orderId":7,"clientOrderId":"x-TOLVAR000b","symbol":"BTCUSDT"})"},
       {"/api/v3/order?symbol=BTCUSDT&orderId=7"},
       "error: client order ID mismatch"},
      {"binance spot prices from the quote total",
       Exchange::Binance,
       AssetType::Spot,
       "7",
       std::nullopt,
       {R"({"origQty":"3","executedQty":"2","cummulativeQuoteQty":"50","avgPrice":"1","side":"BUY","status":"NEW",
            "orderId":7,"symbol":"BTCUSDT"})"},
       {"/api/v3/order?symbol=BTCUSDT&orderId=7"},
       "7 BTCUSDT NEW - 3 2 25 buy - - -"},
      {"binance futures by client ID",
       Exchange::Binance,
       AssetType::Futures,
       std::nullopt,
       "x-TOLVAR000a",
       {R"({"origQty":"1","executedQty":"0","side":"SELL","status":"NEW","orderId":8,"clientOrderId":"x-TOLVAR000a",
            "symbol":"BTCUSDT","positionSide":"BOTH"})"},
       {"/fapi/v1/order?symbol=BTCUSDT&origClientOrderId=x-TOLVAR000a"},
       "8 BTCUSDT NEW x-TOLVAR000a 1 0 - sell - - both"},
      {"bitget futures",
       Exchange::Bitget,
       AssetType::Futures,
       "5",
       std::nullopt,
       {R"({"code":"00000","data":{"qty":"1","cumExecQty":"1","avgPrice":"3","side":"buy","orderStatus":"filled",
            "orderId":"5","symbol":"BTCUSDT","tradeSide":"close"}})"},
       {"/api/v3/trade/order-info?category=USDT-FUTURES&symbol=BTCUSDT&orderId=5"},
       "5 BTCUSDT filled - 1 1 3 buy close - -"},
      {"gate futures by client ID in the path",
       Exchange::Gate,
       AssetType::Futures,
       std::nullopt,
       "t-abc",
       {R"({"size":-3,"left":-1,"fill_price":"7","status":"open","id":11,"text":"t-abc","contract":"BTC_USDT"})"},
       {"/api/v4/futures/usdt/orders/t-abc"},
       "11 BTC_USDT open t-abc 3 2 7 sell - - -"},
      {"gate spot",
       Exchange::Gate,
       AssetType::Spot,
       "12",
       std::nullopt,
       {R"({"amount":"1","filled_amount":"0","side":"buy","status":"finished","finish_as":"cancelled","id":"12",
            "currency_pair":"BTC_USDT"})"},
       {"/api/v4/spot/orders/12?currency_pair=BTC_USDT"},
       "12 BTC_USDT cancelled - 1 0 - buy - - -"},
      {"gate path IDs are percent-encoded",
       Exchange::Gate,
       AssetType::Spot,
       "12:3",
       std::nullopt,
       {R"({"label":"ORDER_NOT_FOUND"})"},
       {"/api/v4/spot/orders/12%3A3?currency_pair=BTC_USDT"},
       "error: Gate.io rejected request (code ORDER_NOT_FOUND)"},
      {"bybit history after an empty open list",
       Exchange::Bybit,
       AssetType::Futures,
       "b1",
       std::nullopt,
       {R"({"retCode":0,"result":{"list":[]}})",
        R"({"retCode":0,"result":{"list":[{"qty":"1","cumExecQty":"1","avgPrice":"5","side":"Buy",
            "orderStatus":"Filled","orderId":"b1","symbol":"BTCUSDT","positionIdx":0,"reduceOnly":true}]}})"},
       {"/v5/order/realtime?category=linear&symbol=BTCUSDT&orderId=b1",
        "/v5/order/history?category=linear&symbol=BTCUSDT&orderId=b1"},
       "b1 BTCUSDT Filled - 1 1 5 buy close true both"},
      {"bybit empty twice",
       Exchange::Bybit,
       AssetType::Spot,
       std::nullopt,
       "c-1",
       {R"({"retCode":0,"result":{"list":[]}})", R"({"retCode":0,"result":{"list":[]}})"},
       {"/v5/order/realtime?category=spot&symbol=BTCUSDT&orderLinkId=c-1",
        "/v5/order/history?category=spot&symbol=BTCUSDT&orderLinkId=c-1"},
       "error: order not found"},
      {"bybit without list",
       Exchange::Bybit,
       AssetType::Spot,
       "1",
       std::nullopt,
       {R"({"retCode":0,"result":{}})"},
       {"/v5/order/realtime?category=spot&symbol=BTCUSDT&orderId=1"},
       "error: order list unavailable"},
      {"okx data not a list",
       Exchange::Okx,
       AssetType::Spot,
       "1",
       std::nullopt,
       {R"({"code":"0","data":{}})"},
       {"/api/v5/trade/order?instId=BTC-USDT&ordId=1"},
       "error: missing exchange result list"},
      {"record of another instrument",
       Exchange::Okx,
       AssetType::Spot,
       "1",
       std::nullopt,
       {R"({"code":"0","data":[{"sz":"1","accFillSz":"0","side":"buy","state":"live","ordId":"1",
            "instId":"ETH-USDT"}]})"},
       {"/api/v5/trade/order?instId=BTC-USDT&ordId=1"},
       "error: order symbol mismatch"},
      {"record of another order",
       Exchange::Okx,
       AssetType::Spot,
       "1",
       std::nullopt,
       {R"({"code":"0","data":[{"sz":"1","accFillSz":"0","side":"buy","state":"live","ordId":"2",
            "instId":"BTC-USDT"}]})"},
       {"/api/v5/trade/order?instId=BTC-USDT&ordId=1"},
       "error: exchange order ID mismatch"},
  };
  for (const Case& c : cases) {
    const VenueReader reader(c.exchange);
    // Each answer has HTTP status 200, including Gate's ORDER_NOT_FOUND, so a refusal is
    // recognized from the body and not from the status.
    for (const std::string& answer : c.answers) reader.client->answer(200, answer);
    EXPECT_EQ(lookup(reader, c.asset_type, c.id, c.client_id), c.expected) << c.name;
    EXPECT_EQ(reader.targets(), c.targets) << c.name;
  }
}

TEST(OrderStatusLookup, FuturesClientIdNotFoundTurnsToTheStrategyLookup) {
  // The strategy record names no child orders, so the filled quantity is 0 and the average price
  // is absent in the expected text.
  const json okx_strategy = {{"code", "0"},
                             {"data",
                              {{{"algoId", "77"},
                                {"algoClOrdId", "abc1"},
                                {"instId", "BTC-USDT-SWAP"},
                                {"sz", "1"},
                                {"state", "live"},
                                {"side", "sell"}}}}};
  {
    const VenueReader reader(Exchange::Okx);
    // The code 51603 means that no regular order has this client ID. Only then is the same ID
    // looked up among the strategies, which is the second recorded target.
    reader.answer({{"code", "51603"}, {"data", json::array()}});
    reader.answer(okx_strategy);
    // The strategy's number 77 comes back as "algo:77". The prefix is what sends a later lookup
    // with this ID straight to the strategies.
    EXPECT_EQ(lookup(reader, AssetType::Futures, std::nullopt, "abc1"),
              "algo:77 BTC-USDT-SWAP live abc1 1 0 - sell - - -");
    EXPECT_EQ(reader.targets(),
              (std::vector<std::string>{"/api/v5/trade/order?instId=BTC-USDT-SWAP&clOrdId=abc1",
                                        "/api/v5/trade/order-algo?algoClOrdId=abc1"}));
  }
  {
    const VenueReader reader(Exchange::Binance);
    // Binance sends its code as a number together with HTTP status 400. The body must still be
    // read, as the code in it decides whether the strategy lookup follows.
    reader.answer({{"code", -2013}, {"msg", "Order does not exist."}}, 400);
    // The empty actualOrderId means that the strategy has not placed an order yet, so there is no
    // child to read and nothing is filled.
    reader.answer({{"algoId", 5},
                   {"clientAlgoId", "x-TOLVAR000a"},
                   {"symbol", "BTCUSDT"},
                   {"quantity", "1"},
                   {"algoStatus", "NEW"},
                   {"side", "BUY"},
                   {"actualOrderId", ""}});
    EXPECT_EQ(lookup(reader, AssetType::Futures, std::nullopt, "x-TOLVAR000a"),
              "algo:5 BTCUSDT NEW x-TOLVAR000a 1 0 - buy - - -");
    // The strategy request carries the client ID alone, without a symbol.
    EXPECT_EQ(reader.targets().back(), "/fapi/v1/algoOrder?clientAlgoId=x-TOLVAR000a");
  }
  // Spot lookups and lookups that named the exchange order ID keep the refusal.
  const std::string refused_okx = "error: OKX rejected request (code 51603)";
  // Each pair breaks one condition of the fallback: the first is a spot lookup by client ID, the
  // second a futures lookup that also names exchange order 9.
  for (const auto& [asset_type, id] : {std::pair<AssetType, Id>{AssetType::Spot, std::nullopt},
                                       std::pair<AssetType, Id>{AssetType::Futures, "9"}}) {
    const VenueReader reader(Exchange::Okx);
    reader.answer({{"code", "51603"}, {"data", json::array()}});
    EXPECT_EQ(lookup(reader, asset_type, id, "abc1"), refused_okx);
    // One recorded target shows that the strategy lookup was not tried at all, rather than tried
    // and failed.
    EXPECT_EQ(reader.targets().size(), 1U);
  }
  // The same holds for Binance spot. The refusal here has no msg field, and the error text is
  // built from the code alone.
  const VenueReader reader(Exchange::Binance);
  reader.answer({{"code", -2013}}, 400);
  EXPECT_EQ(lookup(reader, AssetType::Spot, std::nullopt, "x-TOLVAR000a"),
            "error: Binance rejected request (code -2013)");
  EXPECT_EQ(reader.targets().size(), 1U);
}

}  // namespace
}  // namespace duru::trader

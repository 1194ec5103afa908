// Order submission per venue through a recording client: the one write each order becomes (path, query in
// its order, body text), the acknowledged ID, and the refusals that send nothing.
#include "exchanges/orders/order_submission.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "exchanges/reconciliation/reconciliation_fakes.hpp"
#include "exchanges/transport/exchange_order_error.hpp"

namespace duru::trader {
namespace {

using testing::VenueReader;

Decimal dec(const char* text) { return *Decimal::parse(text); }

// The shapes follow each venue's rule: Binance needs the x-TOLVAR000 prefix, Gate.io needs t-, and
// OKX takes no hyphen. The default serves Bitget and Bybit. The queued acknowledgements repeat
// these IDs, so changing one here means changing the answers too.
const char* client_id_of(Exchange exchange) {
  switch (exchange) {
    case Exchange::Binance:
      return "x-TOLVAR000abc";
    case Exchange::Okx:
      return "abc123";
    case Exchange::Gate:
      return "t-abc123";
    default:
      return "abc-123";
  }
}

// Of the venues here only OKX spells spot and swap differently. The others tell them apart by
// endpoint or category, so the asset type makes no difference to their symbol.
const char* venue_symbol_of(Exchange exchange, AssetType asset_type) {
  switch (exchange) {
    case Exchange::Okx:
      return asset_type == AssetType::Futures ? "BTC-USDT-SWAP" : "BTC-USDT";
    case Exchange::Gate:
      return "BTC_USDT";
    default:
      return "BTCUSDT";
  }
}

// A futures market buy opening a position, with the venue's client ID.
OrderRequest futures_buy(Exchange exchange) {
  // The quantity of 0.002 is the caller's amount; submit_order sends the separately passed venue
  // quantity instead, as the OKX row shows with 100 contracts. Side, type and action stay at their
  // defaults, so a case names only what differs.
  OrderRequest request;
  request.exchange = exchange;
  request.asset_type = AssetType::Futures;
  request.symbol = "BTC/USDT";
  request.client_order_id = client_id_of(exchange);
  request.quantity = dec("0.002");
  return request;
}

// Call this after a case has changed the request: the OKX symbol depends on the asset type, and
// rules built too early would name BTC-USDT-SWAP for a spot order. The numbers are the same for
// each venue.
InstrumentRules rules_for(const OrderRequest& request) {
  InstrumentRules rules;
  rules.symbol = venue_symbol_of(request.exchange, request.asset_type);
  rules.quantity_step = dec("0.001");
  rules.min_quantity = dec("0.001");
  rules.contract_size = dec("1");
  rules.tick_size = dec("0.1");
  return rules;
}

// Takes the target separately because the recorded URL still holds Binance's timestamp and
// signature. The parts are joined with one space, and the body is left off when there is none.
std::string request_text(const ExchangeHttpRequest& sent, const std::string& target) {
  return sent.method + " " + target + (sent.body ? " " + *sent.body : "");
}

// One order and the one write it must become. The position mode is handed in, not read from the
// venue, so submission makes no reads of its own and a single queued answer is enough.
struct SubmitCase {
  const char* name;
  Exchange exchange;
  std::function<void(OrderRequest&)> change;
  // Already in the venue's unit, base currency or contracts. Trailing zeros are trimmed on the way
  // out: "0.0100" is sent as 0.01, and Gate.io's "3.000" becomes size -3 for a sell.
  const char* venue_quantity;
  PositionMode mode;
  const char* answer;
  const char* expected_request;  // method, target without Binance's signing pairs, body
  // Strategy orders on Binance, OKX and Gate.io get an "algo:" prefix in front of the venue's ID.
  // Bybit conditional orders keep the plain ID, since they share the regular endpoint.
  const char* expected_id;
};

// Type and price go together: a limit order without a price is refused with "limit price
// required". The price text keeps its trailing zeros, so "100.50" is sent as 100.50.
void limit_at(OrderRequest& r, const char* price) {
  r.order_type = OrderType::Limit;
  r.price = dec(price);
}

// Both fields are needed, as a trigger without a direction is refused. On Binance, direction and
// side together decide between a stop and a take-profit.
void trigger_at(OrderRequest& r, const char* price, TriggerDirection direction) {
  r.trigger_price = dec(price);
  r.trigger_direction = direction;
}

// Compares the whole request as text, so a field that is missing, extra or in another place fails
// the case. Binance parameters keep the order in which they are built, while JSON bodies have
// sorted keys.
TEST(OrderSubmission, EachVenueGetsItsOwnRequest) {
  const auto none = [](OrderRequest&) {};
  const std::vector<SubmitCase> cases = {
      {"Binance futures one-way market buy", Exchange::Binance, none, "0.002", PositionMode::OneWay,
       R"({"orderId":123,"clientOrderId":"x-TOLVAR000abc"})",
       "POST /fapi/v1/order?symbol=BTCUSDT&side=BUY&quantity=0.002&type=MARKET&newClientOrderId=x-TOLVAR000abc"
       "&positionSide=BOTH",
       "123"},
      {"Binance one-way close is reduce-only", Exchange::Binance,
       [](OrderRequest& r) {
         // In one-way mode there is no leg to name, so positionSide stays BOTH and reduceOnly=true
         // keeps the sell from opening a short.
         r.side = OrderSide::Sell;
         r.action = OrderAction::Close;
       },
       "0.002", PositionMode::OneWay, R"({"orderId":124})",
       "POST /fapi/v1/order?symbol=BTCUSDT&side=SELL&quantity=0.002&type=MARKET&newClientOrderId=x-TOLVAR000abc"
       "&positionSide=BOTH&reduceOnly=true",
       "124"},
      {"Binance hedge close names the leg and is not reduce-only", Exchange::Binance,
       [](OrderRequest& r) {
         // In hedge mode LONG together with SELL already says that the long leg is being closed,
         // so reduceOnly is left out.
         r.side = OrderSide::Sell;
         r.action = OrderAction::Close;
         r.position_side = PositionSide::Long;
       },
       "0.002", PositionMode::Hedge, R"({"orderId":125})",
       "POST /fapi/v1/order?symbol=BTCUSDT&side=SELL&quantity=0.002&type=MARKET&newClientOrderId=x-TOLVAR000abc"
       "&positionSide=LONG",
       "125"},
      {"Binance hedge short", Exchange::Binance,
       [](OrderRequest& r) {
         r.side = OrderSide::Sell;
         r.position_side = PositionSide::Short;
       },
       "0.002", PositionMode::Hedge, R"({"orderId":126})",
       "POST /fapi/v1/order?symbol=BTCUSDT&side=SELL&quantity=0.002&type=MARKET&newClientOrderId=x-TOLVAR000abc"
       "&positionSide=SHORT",
       "126"},
      {"Binance conditional market buy above is a stop", Exchange::Binance,
       [](OrderRequest& r) { trigger_at(r, "70000.0", TriggerDirection::Above); }, "0.002", PositionMode::OneWay,
       R"({"algoId":987,"clientAlgoId":"x-TOLVAR000abc"})",
       "POST /fapi/v1/algoOrder?symbol=BTCUSDT&side=BUY&quantity=0.002&algoType=CONDITIONAL"
       "&clientAlgoId=x-TOLVAR000abc&triggerPrice=70000.0&type=STOP_MARKET&workingType=CONTRACT_PRICE"
       "&positionSide=BOTH",
       "algo:987"},
      {"Binance conditional limit sell above is a take-profit", Exchange::Binance,
       [](OrderRequest& r) {
         // The same direction gets a different type for each side: with a trigger above, a buy is
         // a STOP and a sell is a TAKE_PROFIT. The limit price drops the _MARKET ending and adds
         // price and timeInForce.
         r.side = OrderSide::Sell;
         limit_at(r, "70100.50");
         trigger_at(r, "70000", TriggerDirection::Above);
       },
       "0.002", PositionMode::OneWay, R"({"algoId":"988"})",
       "POST /fapi/v1/algoOrder?symbol=BTCUSDT&side=SELL&quantity=0.002&algoType=CONDITIONAL"
       "&clientAlgoId=x-TOLVAR000abc&triggerPrice=70000&type=TAKE_PROFIT&workingType=CONTRACT_PRICE"
       "&price=70100.50&timeInForce=GTC&positionSide=BOTH",
       "algo:988"},
      {"Binance conditional market buy below is a take-profit", Exchange::Binance,
       [](OrderRequest& r) { trigger_at(r, "60000", TriggerDirection::Below); }, "0.002", PositionMode::OneWay,
       R"({"algoId":989})",
       "POST /fapi/v1/algoOrder?symbol=BTCUSDT&side=BUY&quantity=0.002&algoType=CONDITIONAL"
       "&clientAlgoId=x-TOLVAR000abc&triggerPrice=60000&type=TAKE_PROFIT_MARKET&workingType=CONTRACT_PRICE"
       "&positionSide=BOTH",
       "algo:989"},
      {"Binance spot limit: quantity trimmed, price kept", Exchange::Binance,
       [](OrderRequest& r) {
         // Spot has no position to name or reduce, so positionSide and reduceOnly are not sent at
         // all.
         r.asset_type = AssetType::Spot;
         limit_at(r, "100.50");
       },
       "0.0100", PositionMode::NotApplicable, R"({"orderId":77,"clientOrderId":"x-TOLVAR000abc"})",
       "POST /api/v3/order?symbol=BTCUSDT&side=BUY&quantity=0.01&type=LIMIT&newClientOrderId=x-TOLVAR000abc"
       "&price=100.50&timeInForce=GTC",
       "77"},
      {"OKX swap market buy in contracts", Exchange::Okx, none, "100", PositionMode::OneWay,
       R"({"code":"0","data":[{"ordId":"555","clOrdId":"abc123","sCode":"0"}]})",
       R"(POST /api/v5/trade/order {"clOrdId":"abc123","instId":"BTC-USDT-SWAP","ordType":"market","posSide":"net",)"
       R"("side":"buy","sz":"100","tag":"tolvar","tdMode":"cross"})",
       "555"},
      {"OKX spot market sell counts base currency", Exchange::Okx,
       [](OrderRequest& r) {
         // tgtCcy fixes sz as an amount of base currency; the swap rows leave it out, as their sz
         // counts contracts. Spot also uses tdMode cash and sends no posSide.
         r.asset_type = AssetType::Spot;
         r.side = OrderSide::Sell;
       },
       "0.0100", PositionMode::NotApplicable, R"({"code":"0","data":[{"ordId":"556","sCode":0}]})",
       R"(POST /api/v5/trade/order {"clOrdId":"abc123","instId":"BTC-USDT","ordType":"market","side":"sell",)"
       R"("sz":"0.01","tag":"tolvar","tdMode":"cash","tgtCcy":"base_ccy"})",
       "556"},
      {"OKX isolated one-way trigger close", Exchange::Okx,
       [](OrderRequest& r) {
         // A trigger order goes to order-algo with algoClOrdId in place of clOrdId. With no limit
         // price, orderPx is sent as -1, where the trigger limit row below sends 70010.
         r.side = OrderSide::Sell;
         r.action = OrderAction::Close;
         r.margin_mode = MarginMode::Isolated;
         trigger_at(r, "60000.0", TriggerDirection::Below);
       },
       "3", PositionMode::OneWay, R"({"code":"0","data":[{"algoId":"9001","algoClOrdId":"abc123","sCode":"0"}]})",
       R"(POST /api/v5/trade/order-algo {"algoClOrdId":"abc123","instId":"BTC-USDT-SWAP","ordType":"trigger",)"
       R"("orderPx":"-1","posSide":"net","reduceOnly":true,"side":"sell","sz":"3","tag":"tolvar",)"
       R"("tdMode":"isolated","triggerPx":"60000.0"})",
       "algo:9001"},
      {"OKX hedge limit names the leg", Exchange::Okx,
       [](OrderRequest& r) {
         r.position_side = PositionSide::Long;
         r.action = OrderAction::Open;
         limit_at(r, "65000.10");
       },
       "2", PositionMode::Hedge, R"({"code":"0","data":[{"ordId":"557","sCode":"0"}]})",
       R"(POST /api/v5/trade/order {"clOrdId":"abc123","instId":"BTC-USDT-SWAP","ordType":"limit","posSide":"long",)"
       R"("px":"65000.10","side":"buy","sz":"2","tag":"tolvar","tdMode":"cross"})",
       "557"},
      {"OKX trigger limit carries its order price", Exchange::Okx,
       [](OrderRequest& r) {
         // The limit price moves from px to orderPx, and triggerPx holds the trigger price. The ID
         // is read from algoId and gets the prefix.
         limit_at(r, "70010");
         trigger_at(r, "70000", TriggerDirection::Above);
       },
       "1", PositionMode::OneWay, R"({"code":"0","data":[{"algoId":"9002","sCode":"0"}]})",
       R"(POST /api/v5/trade/order-algo {"algoClOrdId":"abc123","instId":"BTC-USDT-SWAP","ordType":"trigger",)"
       R"("orderPx":"70010","posSide":"net","side":"buy","sz":"1","tag":"tolvar","tdMode":"cross",)"
       R"("triggerPx":"70000"})",
       "algo:9002"},
      {"Bitget futures one-way limit close", Exchange::Bitget,
       [](OrderRequest& r) {
         // Bitget takes reduceOnly as the texts YES and NO, not as a JSON boolean, and gets it in
         // one-way futures only: the hedge row names posSide instead, and the spot row has
         // neither.
         r.side = OrderSide::Sell;
         r.action = OrderAction::Close;
         limit_at(r, "65000.5");
       },
       "0.010", PositionMode::OneWay, R"({"code":"00000","data":{"orderId":"b-1","clientOid":"abc-123"}})",
       R"(POST /api/v3/trade/place-order {"category":"USDT-FUTURES","clientOid":"abc-123","orderType":"limit",)"
       R"("price":"65000.5","qty":"0.01","reduceOnly":"YES","side":"sell","symbol":"BTCUSDT","timeInForce":"gtc"})",
       "b-1"},
      {"Bitget futures hedge market open", Exchange::Bitget,
       [](OrderRequest& r) { r.position_side = PositionSide::Long; }, "0.002", PositionMode::Hedge,
       R"({"code":"00000","data":{"orderId":"b-2"}})",
       R"(POST /api/v3/trade/place-order {"category":"USDT-FUTURES","clientOid":"abc-123","orderType":"market",)"
       R"("posSide":"long","qty":"0.002","side":"buy","symbol":"BTCUSDT","timeInForce":"ioc"})",
       "b-2"},
      {"Bitget futures one-way open is not reduce-only", Exchange::Bitget, none, "0.002", PositionMode::OneWay,
       R"({"code":"00000","data":{"orderId":"b-3"}})",
       R"(POST /api/v3/trade/place-order {"category":"USDT-FUTURES","clientOid":"abc-123","orderType":"market",)"
       R"("qty":"0.002","reduceOnly":"NO","side":"buy","symbol":"BTCUSDT","timeInForce":"ioc"})",
       "b-3"},
      {"Bitget spot market sell", Exchange::Bitget,
       [](OrderRequest& r) {
         // A sell, because a spot market buy in base quantity is refused for Bitget. The market
         // type gives timeInForce ioc, where the limit close above gives gtc.
         r.asset_type = AssetType::Spot;
         r.side = OrderSide::Sell;
       },
       "0.5", PositionMode::NotApplicable, R"({"code":"00000","data":{"orderId":"b-4"}})",
       R"(POST /api/v3/trade/place-order {"category":"SPOT","clientOid":"abc-123","orderType":"market",)"
       R"("qty":"0.5","side":"sell","symbol":"BTCUSDT","timeInForce":"ioc"})",
       "b-4"},
      {"Gate futures market sell is a negative size", Exchange::Gate,
       [](OrderRequest& r) { r.side = OrderSide::Sell; }, "3.000", PositionMode::OneWay,
       R"({"id":4242,"text":"t-abc123"})",
       R"(POST /api/v4/futures/usdt/orders {"contract":"BTC_USDT","price":"0","reduce_only":false,"size":-3,)"
       R"("text":"t-abc123","tif":"ioc"})",
       "4242"},
      {"Gate futures conditional limit close below", Exchange::Gate,
       [](OrderRequest& r) {
         // The futures body has no side field: the sign of size carries it, so selling 3 contracts
         // is -3. The trigger's rule is 2 for below and 1 for above, and closing sets reduce_only
         // inside the initial order.
         r.side = OrderSide::Sell;
         r.action = OrderAction::Close;
         limit_at(r, "59990.0");
         trigger_at(r, "60000.0", TriggerDirection::Below);
       },
       "3", PositionMode::OneWay, R"({"id":77})",
       R"(POST /api/v4/futures/usdt/price_orders {"initial":{"contract":"BTC_USDT","price":"59990.0",)"
       R"("reduce_only":true,"size":-3,"text":"t-abc123","tif":"gtc"},"trigger":{"expiration":86400,)"
       R"("price":"60000.0","price_type":0,"rule":2,"strategy_type":0}})",
       "algo:77"},
      {"Gate futures conditional buy above", Exchange::Gate,
       [](OrderRequest& r) { trigger_at(r, "70000", TriggerDirection::Above); }, "1", PositionMode::OneWay,
       R"({"id":"78"})",
       R"(POST /api/v4/futures/usdt/price_orders {"initial":{"contract":"BTC_USDT","price":"0",)"
       R"("reduce_only":false,"size":1,"text":"t-abc123","tif":"ioc"},"trigger":{"expiration":86400,)"
       R"("price":"70000","price_type":0,"rule":1,"strategy_type":0}})",
       "algo:78"},
      {"Gate spot limit buy", Exchange::Gate,
       [](OrderRequest& r) {
         // Spot names its fields differently from futures: amount, currency_pair and time_in_force
         // in place of size, contract and tif. The side is a field here, so the amount needs no
         // sign.
         r.asset_type = AssetType::Spot;
         limit_at(r, "65000.00");
       },
       "0.0010", PositionMode::NotApplicable, R"({"id":"s-1","text":"t-abc123"})",
       R"(POST /api/v4/spot/orders {"account":"spot","amount":"0.001","currency_pair":"BTC_USDT",)"
       R"("price":"65000.00","side":"buy","text":"t-abc123","time_in_force":"gtc","type":"limit"})",
       "s-1"},
      {"Bybit linear one-way market buy", Exchange::Bybit, none, "0.002", PositionMode::OneWay,
       R"({"retCode":0,"result":{"orderId":"y-1","orderLinkId":"abc-123"}})",
       R"(POST /v5/order/create {"category":"linear","orderLinkId":"abc-123","orderType":"Market",)"
       R"("positionIdx":0,"qty":"0.002","reduceOnly":false,"side":"Buy","symbol":"BTCUSDT"})",
       "y-1"},
      {"Bybit hedge conditional close keeps the plain ID", Exchange::Bybit,
       [](OrderRequest& r) {
         // positionIdx is 0 in one-way mode, 1 for the long leg and 2 for the short leg. Unlike
         // Binance, a hedge close on Bybit still sends reduceOnly true. A triggerDirection of 2
         // goes with below, 1 with above.
         r.side = OrderSide::Sell;
         r.action = OrderAction::Close;
         r.position_side = PositionSide::Long;
         trigger_at(r, "60000.0", TriggerDirection::Below);
       },
       "0.002", PositionMode::Hedge, R"({"retCode":0,"result":{"orderId":"y-2"}})",
       R"(POST /v5/order/create {"category":"linear","orderLinkId":"abc-123","orderType":"Market",)"
       R"("positionIdx":1,"qty":"0.002","reduceOnly":true,"side":"Sell","symbol":"BTCUSDT",)"
       R"("triggerBy":"LastPrice","triggerDirection":2,"triggerPrice":"60000.0"})",
       "y-2"},
      {"Bybit hedge short", Exchange::Bybit,
       [](OrderRequest& r) {
         r.side = OrderSide::Sell;
         r.position_side = PositionSide::Short;
         trigger_at(r, "70000", TriggerDirection::Above);
       },
       "0.002", PositionMode::Hedge, R"({"retCode":0,"result":{"orderId":"y-3"}})",
       R"(POST /v5/order/create {"category":"linear","orderLinkId":"abc-123","orderType":"Market",)"
       R"("positionIdx":2,"qty":"0.002","reduceOnly":false,"side":"Sell","symbol":"BTCUSDT",)"
       R"("triggerBy":"LastPrice","triggerDirection":1,"triggerPrice":"70000"})",
       "y-3"},
      {"Bybit spot limit sell", Exchange::Bybit,
       [](OrderRequest& r) {
         // Spot sends isLeverage 0 and marketUnit baseCoin, here even for a limit order, and
         // leaves out positionIdx and reduceOnly, which go with futures.
         r.asset_type = AssetType::Spot;
         r.side = OrderSide::Sell;
         limit_at(r, "65000.10");
       },
       "0.002", PositionMode::NotApplicable, R"({"retCode":0,"result":{"orderId":"y-4"}})",
       R"(POST /v5/order/create {"category":"spot","isLeverage":0,"marketUnit":"baseCoin","orderLinkId":"abc-123",)"
       R"("orderType":"Limit","price":"65000.10","qty":"0.002","side":"Sell","symbol":"BTCUSDT",)"
       R"("timeInForce":"GTC"})",
       "y-4"},
  };
  for (const SubmitCase& c : cases) {
    SCOPED_TRACE(c.name);
    VenueReader venue(c.exchange);
    OrderRequest request = futures_buy(c.exchange);
    c.change(request);
    venue.client->answer(200, c.answer);
    const Result<PlaceOrderResult> result =
        submit_order(venue.adapter, request, rules_for(request), dec(c.venue_quantity), c.mode);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_EQ(result->order_id, std::optional<std::string>(c.expected_id));
    EXPECT_EQ(result->status, "accepted");
    const std::vector<ExchangeHttpRequest> sent = venue.client->sent();
    // Must stop here on a wrong count, because the first element is read right after it.
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(request_text(sent[0], venue.targets()[0]), c.expected_request);
  }
}

// The result repeats the order in the venue's terms: the symbol becomes BTC_USDT and "3.00"
// becomes 3. The quantity stays positive even for this sell, although Gate.io is sent a negative
// size; the side tells the direction.
TEST(OrderSubmission, ResultNamesTheOrderAsSent) {
  VenueReader venue(Exchange::Gate);
  OrderRequest request = futures_buy(Exchange::Gate);
  request.side = OrderSide::Sell;
  venue.client->answer(200, R"({"id":1})");
  const Result<PlaceOrderResult> result =
      submit_order(venue.adapter, request, rules_for(request), dec("3.00"), PositionMode::OneWay);
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  EXPECT_EQ(result->exchange, "Gate.io");
  EXPECT_EQ(result->symbol, "BTC_USDT");
  EXPECT_EQ(result->side, "sell");
  EXPECT_EQ(result->quantity, "3");
}

// Looks at the raw URL, because targets() leaves the signing pairs out. Binance signs the query
// string, so the signature has to come after the parameters it covers.
TEST(OrderSubmission, BinanceSignsAfterTheOrderParameters) {
  VenueReader venue(Exchange::Binance);
  venue.client->answer(200, R"({"orderId":1})");
  const OrderRequest request = futures_buy(Exchange::Binance);
  ASSERT_TRUE(submit_order(venue.adapter, request, rules_for(request), dec("0.002"), PositionMode::OneWay).ok());
  const ExchangeHttpRequest sent = venue.client->sent().at(0);
  // rfind with position 0 can match only at the start, which makes this a prefix check. The text
  // stops after recvWindow= and so leaves that value open.
  EXPECT_EQ(sent.url.rfind("https://fapi.binance.com/fapi/v1/order?symbol=BTCUSDT&side=BUY&quantity=0.002&type=MARKET"
                           "&newClientOrderId=x-TOLVAR000abc&positionSide=BOTH&timestamp=1700000000000&recvWindow=",
                           0),
            0U)
      << sent.url;
  EXPECT_NE(sent.url.find("&signature="), std::string::npos);
  // The order travels in the query string alone, even though the method is POST.
  EXPECT_FALSE(sent.body.has_value());
}

// These refusals depend only on the order and its venue, so no answer is queued for them. The
// closing part shows that the largest valid Gate.io count is not caught by the same check.
TEST(OrderSubmission, RefusalsBeforeTheSendSendNothing) {
  struct Case {
    const char* name;
    Exchange exchange;
    std::function<void(OrderRequest&)> change;
    const char* venue_quantity;
    const char* expected;
  };
  // Leaves side and type at their defaults, buy and market, which is the pair that Bitget and
  // Gate.io count in quote currency.
  const auto spot = [](OrderRequest& r) { r.asset_type = AssetType::Spot; };
  // The Gate.io count must fit a signed 64-bit integer: 9223372036854775808 is 2^63, one more than
  // the largest value, and is refused with the same error as the fraction 2.5.
  const std::vector<Case> cases = {
      {"no client ID", Exchange::Okx, [](OrderRequest& r) { r.client_order_id.reset(); }, "1", "client ID required"},
      {"Bitget spot market buy", Exchange::Bitget, spot, "1",
       "Bitget spot market buy uses quote amount; base-quantity request unsupported"},
      {"Gate spot market buy", Exchange::Gate, spot, "1",
       "Gate spot market buy uses quote amount; base-quantity request unsupported"},
      {"Gate fractional contracts", Exchange::Gate, [](OrderRequest&) {}, "2.5",
       "Gate quantity must be integer contracts"},
      {"Gate contracts past 64 bits", Exchange::Gate, [](OrderRequest&) {}, "9223372036854775808",
       "Gate quantity must be integer contracts"},
      {"limit without price", Exchange::Bybit, [](OrderRequest& r) { r.order_type = OrderType::Limit; }, "1",
       "limit price required"},
      {"trigger without direction", Exchange::Binance, [](OrderRequest& r) { r.trigger_price = dec("70000"); }, "1",
       "conditional trigger direction required"},
  };
  for (const Case& c : cases) {
    VenueReader venue(c.exchange);
    OrderRequest request = futures_buy(c.exchange);
    c.change(request);
    // Spot has no position mode, so the mode has to follow the asset type that the case has set.
    const Result<PlaceOrderResult> result = submit_order(
        venue.adapter, request, rules_for(request), dec(c.venue_quantity),
        request.asset_type == AssetType::Spot ? PositionMode::NotApplicable : PositionMode::OneWay);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().to_string(), c.expected) << c.name;
    // No exchange order error is attached, so the caller can see that the venue was never asked.
    EXPECT_FALSE(find_exchange_order_error(result.error())) << c.name;
    EXPECT_TRUE(venue.client->sent().empty()) << c.name;
  }
  // The largest whole count still goes.
  VenueReader venue(Exchange::Gate);
  venue.client->answer(200, R"({"id":1})");
  const OrderRequest request = futures_buy(Exchange::Gate);
  EXPECT_TRUE(
      submit_order(venue.adapter, request, rules_for(request), dec("9223372036854775807"), PositionMode::OneWay).ok());
}

// What the acknowledgement proves, venue by venue: the text of the ID or of the error.
TEST(OrderSubmission, AcknowledgementsThatProveNothingAreUnknown) {
  // All answers come with HTTP 200 after the order has been sent. Unless the venue returns its own
  // rejection code, a missing or mismatched ID therefore gives an unknown outcome, not a plain
  // failure. The two rows that expect "1" are accepted orders.
  struct Case {
    Exchange exchange;
    bool conditional;
    const char* answer;
    const char* expected;
  };
  // OKX's status is judged before its ID: sCode 51008 with an empty ordId is a rejection, not a
  // missing ID. A client ID of null or "" counts as not sent back and is accepted, but one that is
  // present must match exactly, including case: x-TOLVAR000ABC is not x-TOLVAR000abc. A mismatch
  // outweighs a valid order ID.
  const std::vector<Case> cases = {
      {Exchange::Okx, false, R"({"code":"0"})",
       "OKX request outcome unknown (missing acknowledgement data); reconcile client ID Some(\"abc123\") before any "
       "resubmission"},
      {Exchange::Okx, false, R"({"code":"0","data":[]})", "missing acknowledgement row"},
      {Exchange::Okx, false, R"({"code":"0","data":{"ordId":"1","sCode":"0"}})", "missing acknowledgement row"},
      {Exchange::Okx, false, R"({"code":"0","data":[{"ordId":"1"}]})", "missing per-order acknowledgement"},
      {Exchange::Okx, false, R"({"code":"0","data":[{"ordId":"1","sCode":"50004"}]})",
       "exchange could not confirm order execution"},
      {Exchange::Okx, false, R"({"code":"0","data":[{"ordId":"","sCode":"51008"}]})",
       "OKX rejected request (code 51008)"},
      {Exchange::Okx, false, R"({"code":"0","data":[{"sCode":"0"}]})", "missing exchange order ID"},
      // A strategy order is acknowledged by its strategy ID, a regular one by its order ID.
      {Exchange::Okx, true, R"({"code":"0","data":[{"ordId":"1","sCode":"0"}]})", "missing exchange order ID"},
      {Exchange::Okx, false, R"({"code":"0","data":[{"ordId":"1 2","sCode":"0"}]})",
       "invalid exchange order ID acknowledgement"},
      {Exchange::Okx, false, R"({"code":"0","data":[{"ordId":"1","clOrdId":"other","sCode":"0"}]})",
       "OKX request outcome unknown (acknowledgement client ID mismatch); reconcile client ID Some(\"abc123\") "
       "before any resubmission"},
      {Exchange::Okx, false, R"({"code":"0","data":[{"ordId":"1","clOrdId":null,"sCode":"0"}]})", "1"},
      {Exchange::Okx, false, R"({"code":"0","data":[{"ordId":"1","clOrdId":"","sCode":"0"}]})", "1"},
      {Exchange::Binance, false, R"({"orderId":12.5})", "invalid exchange order ID acknowledgement"},
      {Exchange::Binance, false, R"({"orderId":"ab:c"})", "invalid exchange order ID acknowledgement"},
      {Exchange::Binance, false, R"({"orderId":1,"clientOrderId":"x-TOLVAR000abd"})",
       "acknowledgement client ID mismatch"},
      {Exchange::Binance, true, R"({"algoId":5,"clientAlgoId":"x-TOLVAR000ABC"})", "acknowledgement client ID mismatch"},
      {Exchange::Binance, false, R"({"orderId":null})", "missing exchange order ID"},
      {Exchange::Bitget, false, R"({"code":"00000","data":null})", "missing exchange order ID"},
      {Exchange::Bitget, false, R"({"code":"00000","msg":"success"})", "missing acknowledgement data"},
      {Exchange::Bitget, false, R"({"code":"00000","data":{"orderId":"9","clientOid":"abc-124"}})",
       "acknowledgement client ID mismatch"},
      {Exchange::Gate, true, R"({"id":"9","text":"t-other"})", "acknowledgement client ID mismatch"},
      {Exchange::Gate, false, R"([{"id":"9"}])", "missing exchange order ID"},
      {Exchange::Bybit, false, R"({"retCode":0,"result":{"orderId":"","orderLinkId":"abc-123"}})",
       "missing exchange order ID"},
      {Exchange::Bybit, false, R"({"retCode":0})", "missing acknowledgement data"},
  };
  for (const Case& c : cases) {
    VenueReader venue(c.exchange);
    OrderRequest request = futures_buy(c.exchange);
    if (c.conditional) trigger_at(request, "70000", TriggerDirection::Above);
    venue.client->answer(200, c.answer);
    const Result<PlaceOrderResult> result =
        submit_order(venue.adapter, request, rules_for(request), dec("1"), PositionMode::OneWay);
    const std::string got = result ? *result->order_id : result.error().to_string();
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.answer << " -> " << got;
    if (!result) {
      // Failures after the send must carry a typed error, since callers need to tell a rejection
      // from an unknown outcome without reading the text.
      const std::optional<ExchangeOrderError> kind = find_exchange_order_error(result.error());
      ASSERT_TRUE(kind) << got;
      // Only a venue's own per-order code is a refusal; everything else may have placed the order.
      EXPECT_EQ(kind->rejected() != nullptr, got.find("51008") != std::string::npos) << got;
      // An unknown outcome must hand back the client ID that was sent, as it is the key for
      // finding out whether the order exists.
      if (const auto* unknown = kind->outcome_unknown()) {
        EXPECT_EQ(unknown->client_order_id, std::optional<std::string>(client_id_of(c.exchange)));
      }
    }
  }
}

// The two answers are used by the two submissions in turn. A 503 does not tell whether the order
// was placed, so its outcome is unknown; a 200 with a nonzero retCode is Bybit's own refusal, so
// the error is definite.
TEST(OrderSubmission, SendFailuresAreReturnedUnchanged) {
  VenueReader venue(Exchange::Bybit);
  const OrderRequest request = futures_buy(Exchange::Bybit);
  venue.client->answer(503, "busy");
  venue.client->answer(200, R"({"retCode":110007,"retMsg":"insufficient balance"})");
  const Result<PlaceOrderResult> ambiguous =
      submit_order(venue.adapter, request, rules_for(request), dec("1"), PositionMode::OneWay);
  ASSERT_FALSE(ambiguous.ok());
  EXPECT_EQ(ambiguous.error().to_string(),
            "Bybit request outcome unknown (ambiguous HTTP response); reconcile client ID Some(\"abc-123\") before "
            "any resubmission");
  const Result<PlaceOrderResult> refused =
      submit_order(venue.adapter, request, rules_for(request), dec("1"), PositionMode::OneWay);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().to_string(), "Bybit rejected request (code 110007)");
}

}  // namespace
}  // namespace duru::trader

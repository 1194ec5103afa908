// Placing an order through a recording client: the reads it makes in order, the one write at the end, and
// the refusals that end it with no write request sent.
#include "exchanges/orders/order_placement.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "exchanges/reconciliation/reconciliation_fakes.hpp"
#include "exchanges/transport/exchange_order_error.hpp"

namespace duru::trader {
namespace {

using testing::VenueReader;

// The text must parse, as the result is dereferenced unchecked. Trailing zeros can matter: a price
// given as "70000.0" goes out as 70000.0, while a quantity of "0.0100" goes out as 0.01.
Decimal dec(const char* text) { return *Decimal::parse(text); }

// BTCUSDT perpetual: step and minimum 0.001, tick 0.10, minimum notional 100.
constexpr const char* kBinanceFuturesRules =
    R"({"symbols":[{"symbol":"BTCUSDT","status":"TRADING","contractType":"PERPETUAL","baseAsset":"BTC",)"
    R"("quoteAsset":"USDT","filters":[{"filterType":"PRICE_FILTER","tickSize":"0.10"},)"
    R"({"filterType":"LOT_SIZE","stepSize":"0.001","minQty":"0.001","maxQty":"1000"},)"
    R"({"filterType":"MIN_NOTIONAL","notional":"100"}]}]})";
// ETHUSDT spot: step 0.0001, tick 0.01, minimum notional 5.
constexpr const char* kBinanceSpotRules =
    R"({"symbols":[{"symbol":"ETHUSDT","status":"TRADING","baseAsset":"ETH","quoteAsset":"USDT","filters":[)"
    R"({"filterType":"LOT_SIZE","stepSize":"0.0001","minQty":"0.0001","maxQty":"9000"},)"
    R"({"filterType":"PRICE_FILTER","tickSize":"0.01"},{"filterType":"MIN_NOTIONAL","minNotional":"5"}]}]})";
// BTC-USDT-SWAP: contracts of 0.01 BTC, step and minimum 0.1 contract, no minimum notional.
constexpr const char* kOkxSwapRules =
    R"({"code":"0","data":[{"instId":"BTC-USDT-SWAP","state":"live","lotSz":"0.1","minSz":"0.1","tickSz":"0.1",)"
    R"("maxLmtSz":"100000","ctType":"linear","uly":"BTC-USDT","ctValCcy":"BTC","ctVal":"0.01","ctMult":"1",)"
    R"("maxMktSz":"0"}]})";
// BTCUSDT spot whose minimum order amount is zero.
constexpr const char* kBitgetSpotRules =
    R"({"code":"00000","data":{"list":[{"symbol":"BTCUSDT","baseCoin":"BTC","quoteCoin":"USDT",)"
    R"("quantityPrecision":"6","pricePrecision":2,"minOrderQty":"0.000001","minOrderAmount":"0","status":"online"}]}})";
constexpr const char* kOneWay = R"({"dualSidePosition":false})";
constexpr const char* kHedge = R"({"dualSidePosition":true})";
// A market order has no price of its own, so its value is taken at this last price: 0.002 BTC is
// worth 130 USDT and passes the minimum of 100, while 0.001 BTC is worth 65 and fails.
constexpr const char* kTicker = R"({"symbol":"BTCUSDT","price":"65000.00"})";

// A Binance futures market buy of 0.002 BTC.
OrderRequest binance_futures_buy() {
  // Side, action and order type are left at their defaults, which the expected requests show as
  // BUY and MARKET. The tests change single fields of this order, so it has to pass all checks as
  // it is.
  OrderRequest request;
  request.exchange = Exchange::Binance;
  request.asset_type = AssetType::Futures;
  request.symbol = "BTC/USDT";
  request.client_order_id = "x-TOLVAR000abc";
  request.quantity = dec("0.002");
  request.quantity_unit = QuantityUnit::Base;
  return request;
}

// Each body is queued with status 200. The list must follow the order of the requests, since the
// answers carry no link to a URL.
void answer_all(const VenueReader& venue, const std::vector<const char*>& answers) {
  for (const char* body : answers) venue.client->answer(200, body);
}

TEST(OrderPlacement, BinanceFuturesMarketBuyReadsRulesTickerAndModeThenWritesOnce) {
  VenueReader venue(Exchange::Binance);
  // Rules come first because quantity and price are checked against them, then the ticker for the
  // order's value, then the position mode that gives positionSide=BOTH. The fourth answer
  // acknowledges the write.
  answer_all(venue, {kBinanceFuturesRules, kTicker, kOneWay, R"({"orderId":8001,"clientOrderId":"x-TOLVAR000abc"})"});
  const Result<PlaceOrderResult> result = place_order(venue.adapter, binance_futures_buy());
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  EXPECT_EQ(result->exchange, "Binance");
  EXPECT_EQ(result->symbol, "BTCUSDT");
  EXPECT_EQ(result->side, "buy");
  EXPECT_EQ(result->quantity, "0.002");
  EXPECT_EQ(result->order_id, std::optional<std::string>("8001"));
  EXPECT_EQ(result->status, "accepted");
  EXPECT_EQ(venue.targets(),
            (std::vector<std::string>{
                "/fapi/v1/exchangeInfo?symbol=BTCUSDT", "/fapi/v1/ticker/price?symbol=BTCUSDT",
                "/fapi/v1/positionSide/dual",
                "/fapi/v1/order?symbol=BTCUSDT&side=BUY&quantity=0.002&type=MARKET&newClientOrderId=x-TOLVAR000abc"
                "&positionSide=BOTH"}));
  const std::vector<ExchangeHttpRequest> sent = venue.client->sent();
  // The three reads come before index 3, so the write goes out only after they have been answered.
  EXPECT_EQ(sent[3].method, "POST");
}

TEST(OrderPlacement, NamedPricesAndSpotSkipTheirReads) {
  // A conditional order is priced at its trigger: no ticker.
  {
    VenueReader venue(Exchange::Binance);
    // No ticker is queued: if one were read, it would receive the position mode body and the order
    // would fail. Valued at its trigger, 0.002 at 70000 is 140, above the minimum of 100.
    answer_all(venue, {kBinanceFuturesRules, kOneWay, R"({"algoId":"42","clientAlgoId":"x-TOLVAR000abc"})"});
    OrderRequest request = binance_futures_buy();
    request.trigger_price = dec("70000.0");
    request.trigger_direction = TriggerDirection::Above;
    const Result<PlaceOrderResult> result = place_order(venue.adapter, request);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    // The "algo:" prefix marks the ID as a strategy order, the form in which a cancellation picks
    // the strategy endpoint.
    EXPECT_EQ(result->order_id, std::optional<std::string>("algo:42"));
    EXPECT_EQ(venue.targets().at(2),
              "/fapi/v1/algoOrder?symbol=BTCUSDT&side=BUY&quantity=0.002&algoType=CONDITIONAL"
              "&clientAlgoId=x-TOLVAR000abc&triggerPrice=70000.0&type=STOP_MARKET&workingType=CONTRACT_PRICE"
              "&positionSide=BOTH");
  }
  // A spot limit order: priced at its limit, and spot has no position mode to read.
  {
    VenueReader venue(Exchange::Binance);
    answer_all(venue, {kBinanceSpotRules, R"({"orderId":7})"});
    OrderRequest request = binance_futures_buy();
    request.asset_type = AssetType::Spot;
    request.symbol = "ETHUSDT";
    // Trimmed to 0.01 in the request, while the limit price keeps its zeros as 3000.00. The value
    // is 0.01 times 3000, or 30, above the spot minimum of 5.
    request.quantity = dec("0.0100");
    request.order_type = OrderType::Limit;
    request.price = dec("3000.00");
    const Result<PlaceOrderResult> result = place_order(venue.adapter, request);
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_EQ(venue.targets(),
              (std::vector<std::string>{"/api/v3/exchangeInfo?symbol=ETHUSDT",
                                        "/api/v3/order?symbol=ETHUSDT&side=BUY&quantity=0.01&type=LIMIT"
                                        "&newClientOrderId=x-TOLVAR000abc&price=3000.00&timeInForce=GTC"}));
  }
}

TEST(OrderPlacement, OkxSwapBaseQuantityIsSentInContractsWithTheConfiguredTag) {
  VenueReader venue(Exchange::Okx);
  BrokerCodes codes;
  codes.okx_tag = "Tag0123456789abc";
  venue.adapter.broker_codes = std::make_shared<const BrokerCodes>(codes);
  answer_all(venue, {kOkxSwapRules, R"({"code":"0","data":[{"posMode":"net_mode"}]})",
                     R"({"code":"0","data":[{"ordId":"9","clOrdId":"abc123","sCode":"0"}]})"});
  OrderRequest request = binance_futures_buy();
  request.exchange = Exchange::Okx;
  request.client_order_id = "abc123";
  // One contract is 0.01 BTC with a multiplier of 1, so 1 BTC becomes 1 / 0.01 = 100 contracts.
  // That number is what the body sends as sz and what the result reports as the quantity.
  request.quantity = dec("1");
  const Result<PlaceOrderResult> result = place_order(venue.adapter, request);
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  EXPECT_EQ(result->quantity, "100");
  EXPECT_EQ(result->order_id, std::optional<std::string>("9"));
  // No minimum notional in the rules: no ticker.
  EXPECT_EQ(venue.targets(),
            (std::vector<std::string>{"/api/v5/public/instruments?instType=SWAP&instId=BTC-USDT-SWAP",
                                      "/api/v5/account/config", "/api/v5/trade/order"}));
  EXPECT_EQ(venue.client->sent().at(2).body,
            std::optional<std::string>(R"({"clOrdId":"abc123","instId":"BTC-USDT-SWAP","ordType":"market",)"
                                       R"("posSide":"net","side":"buy","sz":"100","tag":"Tag0123456789abc",)"
                                       R"("tdMode":"cross"})"));
}

// Each row starts from the valid futures buy and spoils it, and the number of reads shows how far
// the order got: 0 for checks on the request itself, 1 after the rules, 2 after the ticker, 3
// after the position mode.
TEST(OrderPlacement, RefusalsSendNoWriteRequest) {
  struct Case {
    const char* name;
    std::function<void(OrderRequest&)> change;
    std::vector<const char*> answers;
    const char* expected;
    std::size_t reads;  // the requests made before the refusal, all of them reads
    Exchange exchange = Exchange::Binance;
  };
  // Returns a change that captures the price pointer by value, so it stays valid after this call.
  // The text must outlive the table, which string literals do.
  const auto limit_at = [](const char* price) {
    return [price](OrderRequest& r) {
      r.order_type = OrderType::Limit;
      r.price = dec(price);
    };
  };
  // The off-step and off-tick values miss the rules by half a unit: 0.0015 is 1.5 steps of 0.001,
  // and 65000.05 lies halfway between two ticks of 0.10.
  const std::vector<Case> cases = {
      {"other venue, every other field wrong as well",
       [](OrderRequest& r) {
         // The venue mismatch is reported although testnet, client ID and quantity are wrong too,
         // so this check has to stay first.
         r.exchange = Exchange::Okx;
         r.testnet = true;
         r.client_order_id.reset();
         r.quantity = dec("-1");
       },
       {}, "request exchange does not match adapter", 0},
      {"spot conditional",
       [](OrderRequest& r) {
         r.asset_type = AssetType::Spot;
         r.trigger_price = dec("70000");
         r.trigger_direction = TriggerDirection::Above;
       },
       {}, "spot conditional placement is not supported", 0},
      {"no client ID", [](OrderRequest& r) { r.client_order_id.reset(); }, {},
       "stable client_order_id required before submission", 0},
      {"client ID without the broker prefix", [](OrderRequest& r) { r.client_order_id = "abc"; }, {},
       "Binance client ID must retain x-TOLVAR000", 0},
      {"off step", [](OrderRequest& r) { r.quantity = dec("0.0015"); }, {kBinanceFuturesRules},
       "quantity is not an exact multiple of instrument step", 1},
      {"off tick", limit_at("65000.05"), {kBinanceFuturesRules}, "price is not an exact positive instrument tick", 1},
      {"below minimum notional at the last price", [](OrderRequest& r) { r.quantity = dec("0.001"); },
       {kBinanceFuturesRules, kTicker}, "quantity below minimum notional", 2},
      {"below minimum notional at the limit price",
       [&](OrderRequest& r) {
         // The limit price gives 0.001 times 65000, or 65, which is below 100, so the refusal
         // comes after one read, with no ticker needed.
         limit_at("65000.0")(r);
         r.quantity = dec("0.001");
       },
       {kBinanceFuturesRules}, "quantity below minimum notional", 1},
      {"hedge without position side", [](OrderRequest&) {}, {kBinanceFuturesRules, kTicker, kHedge},
       "hedge mode requires explicit position_side", 3},
      {"hedge long closed by a buy",
       [](OrderRequest& r) {
         // The side is still Buy, but a long position is closed by selling. The contradiction is
         // judged after the mode is read.
         r.position_side = PositionSide::Long;
         r.action = OrderAction::Close;
       },
       {kBinanceFuturesRules, kTicker, kHedge}, "side/action contradict position side", 3},
      {"position mode as text", [](OrderRequest&) {}, {kBinanceFuturesRules, kTicker, R"({"dualSidePosition":"true"})"},
       "position mode unavailable", 3},
      {"ticker unreadable", [](OrderRequest&) {}, {kBinanceFuturesRules, R"({"price":"0"})"},
       "invalid nonpositive instrument field price", 2},
      {"zero minimum order amount",
       [](OrderRequest& r) {
         // A zero minimum is refused as an invalid rule, not taken to mean that there is no
         // minimum. The OKX swap rules, which name no minimum notional, are accepted.
         r.exchange = Exchange::Bitget;
         r.asset_type = AssetType::Spot;
         r.side = OrderSide::Sell;
         r.client_order_id = "abc-123";
       },
       {kBitgetSpotRules}, "invalid instrument min notional", 1, Exchange::Bitget},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VenueReader venue(c.exchange);
    answer_all(venue, c.answers);
    OrderRequest request = binance_futures_buy();
    c.change(request);
    const Result<PlaceOrderResult> result = place_order(venue.adapter, request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().to_string(), c.expected);
    // A refusal made before the write is a plain error with no exchange order error inside, which
    // lets a caller tell it from a rejection or an unknown outcome.
    EXPECT_FALSE(find_exchange_order_error(result.error()));
    const std::vector<ExchangeHttpRequest> sent = venue.client->sent();
    EXPECT_EQ(sent.size(), c.reads);
    for (const ExchangeHttpRequest& read : sent) EXPECT_EQ(read.method, "GET") << read.url;
  }
}

TEST(OrderPlacement, SubmissionOutcomesAreReturnedUnchanged) {
  VenueReader venue(Exchange::Binance);
  // The acknowledged client ID ends in d, not c, so the reply can't be tied to this order even
  // though it carries an order ID.
  answer_all(venue, {kBinanceFuturesRules, kTicker, kOneWay, R"({"orderId":8001,"clientOrderId":"x-TOLVAR000abd"})"});
  const Result<PlaceOrderResult> result = place_order(venue.adapter, binance_futures_buy());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_string(),
            "Binance request outcome unknown (acknowledgement client ID mismatch); reconcile client ID "
            "Some(\"x-TOLVAR000abc\") before any resubmission");
  // Three reads and one write: an unknown outcome must not lead to a second write, as the first
  // may have placed the order.
  EXPECT_EQ(venue.client->sent().size(), 4U);
}

}  // namespace
}  // namespace duru::trader

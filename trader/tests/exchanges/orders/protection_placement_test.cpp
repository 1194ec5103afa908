// Protection placement through a recording client: the reads, then each leg's request per venue (path, query
// in its order, body text) with the trigger table; the checks that send no leg; and the outcome of every leg
// a failed placement reports beside the failing leg's own error.
#include "exchanges/orders/protection_placement.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/canonical_json.hpp"
#include "exchanges/orders/protection_checks.hpp"
#include "exchanges/orders/protection_legs.hpp"
#include "exchanges/reconciliation/reconciliation_fakes.hpp"
#include "exchanges/transport/exchange_order_error.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;
using testing::VenueReader;

// Takes the parsed value without looking for a failure, so it is meant for valid literals in this
// test and not for text under test.
Decimal dec(const char* text) { return *Decimal::parse(text); }

// Instrument rules and one-way position mode answers of each venue's BTC/USDT perpetual.
const char* rules_answer(Exchange exchange) {
  // The expected texts in the tests depend on these numbers. Changing a step, a minimum or a
  // contract size here changes which requests are refused and what quantity is sent.
  switch (exchange) {
    case Exchange::Binance:
      // Prices move by 0.10, quantities by 0.001 up to 1000, and a leg must be worth at least 100
      // USDT. Most rows of the refusal table lean on these limits.
      return R"({"symbols":[{"symbol":"BTCUSDT","status":"TRADING","contractType":"PERPETUAL","baseAsset":"BTC",
        "quoteAsset":"USDT","filters":[{"filterType":"PRICE_FILTER","tickSize":"0.10"},
        {"filterType":"LOT_SIZE","stepSize":"0.001","minQty":"0.001","maxQty":"1000"},
        {"filterType":"MIN_NOTIONAL","notional":"100"}]}]})";
    case Exchange::Okx:
      // A contract is 0.01 × 1 = 0.01 BTC, which turns a quantity of 1 in base units into 100
      // contracts.
      return R"({"code":"0","data":[{"instId":"BTC-USDT-SWAP","state":"live","lotSz":"0.1","minSz":"0.1",
        "tickSz":"0.1","maxLmtSz":"100000","ctType":"linear","uly":"BTC-USDT","ctValCcy":"BTC","ctVal":"0.01",
        "ctMult":"1","maxMktSz":"0"}]})";
    case Exchange::Bitget:
      return R"({"code":"00000","data":[{"symbol":"BTCUSDT","baseCoin":"BTC","quoteCoin":"USDT",
        "quantityMultiplier":"0.0001","priceMultiplier":"0.1","type":"perpetual","minOrderQty":"0.0001",
        "maxOrderQty":"1000","maxMarketOrderQty":"100","minOrderAmount":"5","status":"ONLINE"}]})";
    case Exchange::Gate:
      // Quantities for this venue are whole contracts, so the tests pass "2" where other venues
      // get a fraction of a coin.
      return R"({"name":"BTC_USDT","type":"direct","in_delisting":false,"enable_decimal":false,
        "order_size_min":1,"order_size_max":1000000,"market_order_size_max":"0","quanto_multiplier":"0.0001",
        "order_price_round":"0.1"})";
    case Exchange::Bybit:
      return R"({"retCode":0,"result":{"list":[{"symbol":"BTCUSDT","status":"Trading","baseCoin":"BTC",
        "quoteCoin":"USDT","contractType":"LinearPerpetual","settleCoin":"USDT","lotSizeFilter":{"qtyStep":"0.001",
        "minOrderQty":"0.001","maxOrderQty":"500","maxMktOrderQty":"100","minNotionalValue":"5"},
        "priceFilter":{"tickSize":"0.10"}}]}})";
  }
  // Each listed venue returns above; this line serves a value outside the list and gives text that
  // is not valid JSON.
  return "";
}

// The account's position mode in each venue's own words. It decides which position side a request
// may name and which position field the legs carry.
const char* mode_answer(Exchange exchange, bool hedge) {
  switch (exchange) {
    case Exchange::Binance:
      return hedge ? R"({"dualSidePosition":true})" : R"({"dualSidePosition":false})";
    case Exchange::Okx:
      return hedge ? R"({"code":"0","data":[{"posMode":"long_short_mode"}]})"
                   : R"({"code":"0","data":[{"posMode":"net_mode"}]})";
    case Exchange::Bitget:
      return hedge ? R"({"code":"00000","data":{"holdMode":"hedge_mode"}})"
                   : R"({"code":"00000","data":{"holdMode":"one_way_mode"}})";
    case Exchange::Gate:
      return hedge ? R"({"in_dual_mode":true})" : R"({"in_dual_mode":false})";
    case Exchange::Bybit:
      // Here the mode is read from the index of a listed position, 0 for one-way and 1 for hedge,
      // and not from an account setting.
      return hedge ? R"({"retCode":0,"result":{"list":[{"positionIdx":1}]}})"
                   : R"({"retCode":0,"result":{"list":[{"positionIdx":0}]}})";
  }
  return "";
}

// The leg's client ID in the venue's form: "tp" or "sl" after the venue's prefix.
std::string leg_id(Exchange exchange, const char* leg) {
  // The two legs differ by their suffix because set_tpsl refuses equal client IDs. The Binance
  // form must keep its prefix as well, or the request is refused before any read.
  switch (exchange) {
    case Exchange::Binance:
      return std::string("x-TOLVAR000") + leg;
    case Exchange::Okx:
      return std::string(leg) + "1";
    case Exchange::Gate:
      return std::string("t-") + leg;
    default:
      return std::string(leg) + "-1";
  }
}

// A sell protection of a long: take-profit 70000, stop-loss 60000.
SetTpSlRequest long_protection(Exchange exchange, const char* quantity) {
  // A complete, valid request that each test then spoils or adapts in one respect. Position side,
  // order types and quantity unit keep their defaults, so a test that depends on them has to set
  // them.
  SetTpSlRequest request;
  request.exchange = exchange;
  request.symbol = "BTC/USDT";
  request.asset_type = AssetType::Futures;
  request.side = OrderSide::Sell;
  request.quantity = dec(quantity);
  request.take_profit_price = dec("70000");
  request.stop_loss_price = dec("60000");
  request.take_profit_client_order_id = leg_id(exchange, "tp");
  request.stop_loss_client_order_id = leg_id(exchange, "sl");
  return request;
}

// A venue that answers the rules, the position mode, then each leg in turn.
struct ProtectionVenue : VenueReader {
  // Answers are handed out in the order queued, so rules and mode must come before the legs. An
  // empty list fits a test that expects no leg to be sent, or one that queues the leg answers
  // itself with other statuses.
  ProtectionVenue(Exchange exchange, bool hedge, const std::vector<std::string>& legs) : VenueReader(exchange) {
    client->answer(200, rules_answer(exchange));
    client->answer(200, mode_answer(exchange, hedge));
    for (const std::string& leg : legs) client->answer(200, leg);
  }

  // "METHOD /path?query body" of each request, Binance's signing pairs left out.
  std::vector<std::string> requests() const {
    // Relies on targets() and sent() listing the same requests in the same order, since the method
    // and body come from one and the path from the other.
    std::vector<std::string> out;
    const std::vector<std::string> paths = targets();
    const std::vector<ExchangeHttpRequest> sent = client->sent();
    for (std::size_t i = 0; i < sent.size(); ++i) {
      // The body is added only when there is one, so a query-only POST ends after its path.
      out.push_back(sent[i].method + " " + paths[i] + (sent[i].body ? " " + *sent[i].body : ""));
    }
    return out;
  }
};

// The failing leg's own error, as the error beneath the legs level.
std::string result_text(const Result<SetTpSlResult>& result) {
  // Without going beneath the legs level, each expected error would have to begin with the summary
  // of the legs. An error that has no such level comes out unchanged.
  if (!result) return "error: " + protection_leg_error(result.error()).to_string();
  // Each leg shows as its order ID, a slash and its client ID, with a dash for an absent one. This
  // makes visible that a leg can have a client ID and no order.
  return result->exchange + " " + result->symbol + " tp=" + result->take_profit_order_id.value_or("-") + "/" +
         result->take_profit_client_order_id.value_or("-") + " sl=" + result->stop_loss_order_id.value_or("-") +
         "/" + result->stop_loss_client_order_id.value_or("-");
}

std::string legs_text(const Result<SetTpSlResult>& result) {
  // Keeps three outcomes apart: a success, an error that carries no legs, and the legs as JSON.
  // Canonical JSON sorts its keys, so stop_loss stands before take_profit in the expected texts.
  if (result) return "no error";
  const std::optional<ProtectionLegOutcomes> legs = find_protection_legs(result.error());
  return legs ? canonical_json(protection_legs_to_json(*legs)) : "no legs";
}

// Runs whole placements and compares all requests in order, so a missing, extra or reordered read
// fails as much as a wrong leg does.
TEST(ProtectionPlacement, SendsEachVenuesLegs) {
  struct Case {
    Exchange exchange;
    bool hedge;
    // Edits the standard protection before it is placed; an empty function leaves it as it is.
    std::function<void(SetTpSlRequest&)> change;
    std::vector<std::string> answers;
    std::string result;
    std::vector<std::string> requests;
  };
  // In the first row the second answer names no client ID, yet the result has one: it is taken
  // from the request. The same holds for the second Bitget leg and the first Gate leg. The Bitget
  // row runs in hedge mode, so its legs name the long position that the sell closes.
  const std::vector<Case> cases = {
      {Exchange::Binance,
       false,
       [](SetTpSlRequest&) {},
       {R"({"algoId":11,"clientAlgoId":"x-TOLVAR000tp"})", R"({"algoId":12})"},
       "Binance BTCUSDT tp=algo:11/x-TOLVAR000tp sl=algo:12/x-TOLVAR000sl",
       {"GET /fapi/v1/exchangeInfo?symbol=BTCUSDT", "GET /fapi/v1/positionSide/dual",
        "POST /fapi/v1/algoOrder?symbol=BTCUSDT&side=SELL&quantity=0.002&algoType=CONDITIONAL&clientAlgoId="
        "x-TOLVAR000tp&triggerPrice=70000&type=TAKE_PROFIT_MARKET&workingType=CONTRACT_PRICE&positionSide=BOTH&"
        "reduceOnly=true",
        "POST /fapi/v1/algoOrder?symbol=BTCUSDT&side=SELL&quantity=0.002&algoType=CONDITIONAL&clientAlgoId="
        "x-TOLVAR000sl&triggerPrice=60000&type=STOP_MARKET&workingType=CONTRACT_PRICE&positionSide=BOTH&"
        "reduceOnly=true"}},
      // A limit take-profit is a plain reduce-only limit order; base units become contracts.
      {Exchange::Okx,
       false,
       [](SetTpSlRequest& r) {
         // As a limit order the take-profit goes to the plain order path and its ID is reported
         // bare, "501". The stop-loss stays a triggered order and gets the "algo:" prefix, which a
         // later cancellation needs to choose the right request.
         r.take_profit_order_type = OrderType::Limit;
         r.quantity = dec("1");
         // One BTC divided by 0.01 BTC per contract gives the sz of 100 in both legs.
         r.quantity_unit = QuantityUnit::Base;
       },
       {R"({"code":"0","data":[{"sCode":"0","ordId":"501","clOrdId":"tp1"}]})",
        R"({"code":"0","data":[{"sCode":"0","algoId":"601","algoClOrdId":"sl1"}]})"},
       "OKX BTC-USDT-SWAP tp=501/tp1 sl=algo:601/sl1",
       {"GET /api/v5/public/instruments?instType=SWAP&instId=BTC-USDT-SWAP", "GET /api/v5/account/config",
        R"(POST /api/v5/trade/order {"clOrdId":"tp1","instId":"BTC-USDT-SWAP","ordType":"limit","posSide":"net",)"
        R"("px":"70000","reduceOnly":true,"side":"sell","sz":"100","tag":"tolvar","tdMode":"cross"})",
        R"(POST /api/v5/trade/order-algo {"algoClOrdId":"sl1","instId":"BTC-USDT-SWAP","ordType":"trigger",)"
        R"("orderPx":"-1","posSide":"net","reduceOnly":true,"side":"sell","sz":"100","tag":"tolvar",)"
        R"("tdMode":"cross","triggerPx":"60000"})"}},
      {Exchange::Bitget,
       true,
       [](SetTpSlRequest& r) { r.position_side = PositionSide::Long; },
       {R"({"code":"00000","data":{"orderId":"s1","clientOid":"tp-1"}})",
        R"({"code":"00000","data":{"orderId":"s2"}})"},
       "Bitget BTCUSDT tp=algo:s1/tp-1 sl=algo:s2/sl-1",
       {"GET /api/v3/market/instruments?category=USDT-FUTURES&symbol=BTCUSDT", "GET /api/v3/account/settings",
        R"(POST /api/v3/trade/place-strategy-order {"category":"USDT-FUTURES","clientOid":"tp-1","posSide":"long",)"
        R"("qty":"0.01","reduceOnly":"yes","side":"sell","symbol":"BTCUSDT","takeProfit":"70000",)"
        R"("tpOrderType":"market","tpTriggerBy":"market","tpslMode":"partial","type":"tpsl"})",
        R"(POST /api/v3/trade/place-strategy-order {"category":"USDT-FUTURES","clientOid":"sl-1","posSide":"long",)"
        R"("qty":"0.01","reduceOnly":"yes","side":"sell","slOrderType":"market","slTriggerBy":"market",)"
        R"("stopLoss":"60000","symbol":"BTCUSDT","tpslMode":"partial","type":"tpsl"})"}},
      // A buy protection of a short: the take-profit fires below, the stop-loss above.
      {Exchange::Gate,
       false,
       [](SetTpSlRequest& r) {
         // Closing a short turns the trigger table round: the take-profit at 50000 uses rule 2 and
         // the stop-loss at 80000 rule 1. The price "50000.0" is sent with the zero it was given.
         // The two answers also show that an ID may be a number or text.
         r.side = OrderSide::Buy;
         r.take_profit_price = dec("50000.0");
         r.stop_loss_price = dec("80000");
       },
       {R"({"id":1234})", R"({"id":"1235","initial":{"text":"t-sl"}})"},
       "Gate.io BTC_USDT tp=algo:1234/t-tp sl=algo:1235/t-sl",
       {"GET /api/v4/futures/usdt/contracts/BTC_USDT", "GET /api/v4/futures/usdt/accounts",
        R"(POST /api/v4/futures/usdt/price_orders {"initial":{"contract":"BTC_USDT","price":"0","reduce_only":true,)"
        R"("size":2,"text":"t-tp","tif":"ioc"},"trigger":{"expiration":86400,"price":"50000.0","price_type":0,)"
        R"("rule":2,"strategy_type":0}})",
        R"(POST /api/v4/futures/usdt/price_orders {"initial":{"contract":"BTC_USDT","price":"0","reduce_only":true,)"
        R"("size":2,"text":"t-sl","tif":"ioc"},"trigger":{"expiration":86400,"price":"80000","price_type":0,)"
        R"("rule":1,"strategy_type":0}})"}},
      // Only a stop-loss: one triggered order, the take-profit's client ID still copied.
      {Exchange::Bybit,
       false,
       [](SetTpSlRequest& r) { r.take_profit_price.reset(); },
       {R"({"retCode":0,"result":{"orderId":"b2","orderLinkId":"sl-1"}})"},
       "Bybit BTCUSDT tp=-/tp-1 sl=b2/sl-1",
       {"GET /v5/market/instruments-info?category=linear&symbol=BTCUSDT",
        "GET /v5/position/list?category=linear&symbol=BTCUSDT",
        R"(POST /v5/order/create {"category":"linear","orderLinkId":"sl-1","orderType":"Market","positionIdx":0,)"
        R"("qty":"0.002","reduceOnly":true,"side":"Sell","symbol":"BTCUSDT","triggerBy":"LastPrice",)"
        R"("triggerDirection":2,"triggerPrice":"60000"})"}},
  };
  for (const Case& c : cases) {
    const ProtectionVenue venue(c.exchange, c.hedge, c.answers);
    // Quantities that fit each venue's rules. For Binance 0.002 × 60000 = 120 clears the minimum
    // of 100 even at the lower price. Bitget's "0.0100" must be sent as "0.01", without the spare
    // zeros.
    SetTpSlRequest request = long_protection(c.exchange, c.exchange == Exchange::Gate ? "2" : c.exchange == Exchange::Bitget ? "0.0100" : "0.002");
    c.change(request);
    EXPECT_EQ(result_text(set_tpsl(venue.adapter, request)), c.result);
    // Read together with the result above: the right IDs alone would not show that the legs went
    // out in order with the right trigger fields.
    EXPECT_EQ(venue.requests(), c.requests) << c.result;
  }
}

// Each row breaks one rule and names the first check that catches it. The number of requests shows
// on which side of the reads that check stands.
TEST(ProtectionPlacement, RefusesBeforeAnyLeg) {
  struct Case {
    std::function<void(SetTpSlRequest&)> change;
    std::string expected;
    std::size_t reads;  // requests sent: none before the rules, the rules and the mode after
    // Defaults let a row leave out the mode and the venue; the last two rows are the ones that set
    // them.
    bool hedge = false;
    Exchange exchange = Exchange::Binance;
  };
  // Rows with 0 reads can be judged from the request alone. Those with 2 need the rules or the
  // mode: 2000 exceeds the maximum of 1000, 60000.05 lies between two ticks of 0.10, and a sell
  // closes a long, so it cannot protect a short.
  const std::vector<Case> cases = {
      {[](SetTpSlRequest& r) { r.exchange = Exchange::Okx; }, "request exchange does not match adapter", 0},
      {[](SetTpSlRequest& r) { r.testnet = true; }, "request testnet does not match adapter environment", 0},
      {[](SetTpSlRequest& r) { r.asset_type = AssetType::Spot; }, "native spot protection is not supported", 0},
      {[](SetTpSlRequest& r) { r.quantity.reset(); },
       "protection requires explicit quantity; full-position replacement is disabled", 0},
      {[](SetTpSlRequest& r) {
         r.take_profit_price.reset();
         r.stop_loss_price.reset();
       },
       "protection price required", 0},
      {[](SetTpSlRequest& r) {
         r.take_profit_price.reset();
         r.take_profit_order_type = OrderType::Market;
       },
       "TP order type requires TP price", 0},
      // Equal client IDs are refused even when one leg has no price.
      {[](SetTpSlRequest& r) {
         r.take_profit_price.reset();
         r.take_profit_client_order_id = r.stop_loss_client_order_id;
       },
       "protection legs require distinct client IDs", 0},
      {[](SetTpSlRequest& r) { r.stop_loss_client_order_id.reset(); }, "each protection leg needs a stable client ID",
       0},
      {[](SetTpSlRequest& r) { r.take_profit_client_order_id = "plain"; }, "Binance client ID must retain x-TOLVAR000",
       0},
      // A leg without price is neither checked nor used.
      {[](SetTpSlRequest& r) {
         // The client ID "plain" was refused above while its leg had a price. Here the error is
         // about the quantity instead, 0.0015 being one and a half steps, which shows the ID was
         // passed over.
         r.take_profit_price.reset();
         r.take_profit_client_order_id = "plain";
         r.quantity = dec("0.0015");
       },
       "invalid protection quantity", 2},
      {[](SetTpSlRequest& r) { r.quantity = dec("0"); }, "invalid protection quantity", 2},
      {[](SetTpSlRequest& r) { r.quantity = dec("2000"); }, "protection quantity above instrument maximum", 2},
      {[](SetTpSlRequest& r) { r.stop_loss_price = dec("60000.05"); }, "invalid protection price tick", 2},
      {[](SetTpSlRequest& r) { r.take_profit_price = dec("0"); }, "invalid protection price tick", 2},
      // 0.002 × 40000 = 80 is below the minimum notional of 100.
      {[](SetTpSlRequest& r) { r.stop_loss_price = dec("40000"); }, "protection below minimum notional", 2},
      {[](SetTpSlRequest& r) { r.position_side = PositionSide::Long; },
       "one-way protection requires net/both position side", 2},
      {[](SetTpSlRequest& r) { r.position_side = PositionSide::Short; },
       "protection side must close the selected position", 2, true},
      {[](SetTpSlRequest& r) { r.position_side = PositionSide::Long; }, "Gate hedge protection has not been verified",
       2, true, Exchange::Gate},
  };
  for (const Case& c : cases) {
    // No leg answer is queued, since none of these rows may get as far as a leg.
    const ProtectionVenue venue(c.exchange, c.hedge, {});
    SetTpSlRequest request = long_protection(c.exchange, c.exchange == Exchange::Gate ? "2" : "0.002");
    c.change(request);
    // The result is kept because the error text and the legs are both read from it.
    const Result<SetTpSlResult> result = set_tpsl(venue.adapter, request);
    EXPECT_EQ(result_text(result), "error: " + c.expected);
    // Exactly these reads and no write; a leg sent by mistake would raise the count to 3.
    EXPECT_EQ(venue.client->sent().size(), c.reads) << c.expected;
    // No leg was sent, so each leg asked for is reported unsent.
    const std::string tp = request.take_profit_price ? R"("not_sent")" : "null";
    // A leg without a price was not asked for and is null, which is not the same as unsent. With
    // the take-profit price removed the legs read stop_loss "not_sent" and take_profit null.
    const std::string sl = request.stop_loss_price ? R"("not_sent")" : "null";
    EXPECT_EQ(legs_text(result), R"({"stop_loss":)" + sl + R"(,"take_profit":)" + tp + "}") << c.expected;
  }
  // A one-way account takes a net or absent position side.
  for (const std::optional<PositionSide> side : {std::optional<PositionSide>(PositionSide::Both),
                                                 std::optional<PositionSide>()}) {
    // The counterpart of the refused Long above: Both and no side at all must give the same two
    // orders.
    const ProtectionVenue venue(Exchange::Binance, false, {R"({"algoId":1})", R"({"algoId":2})"});
    SetTpSlRequest request = long_protection(Exchange::Binance, "0.002");
    request.position_side = side;
    EXPECT_EQ(result_text(set_tpsl(venue.adapter, request)),
              "Binance BTCUSDT tp=algo:1/x-TOLVAR000tp sl=algo:2/x-TOLVAR000sl");
  }
}

// Calls the rule checks directly with rules made by hand, because the bounds for market orders
// have to differ from the ordinary ones to be told apart.
TEST(ProtectionPlacement, MarketBoundsOnlyWhenALegIsAMarketOrder) {
  InstrumentRules rules;
  rules.symbol = "BTCUSDT";
  rules.quantity_step = dec("0.001");
  rules.min_quantity = dec("0.001");
  rules.contract_size = dec("1");
  rules.tick_size = dec("0.1");
  // Stricter than the ordinary bounds on purpose: a step of 0.01 against 0.001 and a minimum of
  // 0.02 against 0.001. No ordinary maximum is set, so the limit of 5 applies to market orders
  // alone.
  rules.market_quantity_step = dec("0.01");
  rules.market_min_quantity = dec("0.02");
  rules.market_max_quantity = dec("5");
  SetTpSlRequest request = long_protection(Exchange::Binance, "0.002");
  // The request is captured by reference, so the changes made to it further down take effect in
  // later calls. The quantity judged is the argument, not the request's own 0.002, which would
  // fail the market step.
  const auto check = [&](const char* quantity) {
    const Status status = check_protection_against_rules(request, rules, dec(quantity));
    return status ? std::string("ok") : status.error().to_string();
  };
  // 0.015 is one and a half market steps. It is also below the market minimum, so this error shows
  // that the step is checked first.
  EXPECT_EQ(check("0.015"), "invalid protection market step");
  // One whole market step, so the minimum of 0.02 is what stops it.
  EXPECT_EQ(check("0.01"), "protection quantity below market minimum");
  EXPECT_EQ(check("6"), "protection above market maximum");
  // Exactly the minimum is allowed.
  EXPECT_EQ(check("0.02"), "ok");
  // A limit take-profit alone is bound only by the instrument's own step and minimum.
  request.stop_loss_price.reset();
  // Both changes are needed: a stop-loss would still be a market order and keep the market bounds
  // in force.
  request.take_profit_order_type = OrderType::Limit;
  // The same quantity that failed above is 15 ordinary steps of 0.001 and now passes; so does 6,
  // beyond the market maximum.
  EXPECT_EQ(check("0.015"), "ok");
  EXPECT_EQ(check("6"), "ok");

  // Base units divide exactly by the contract size or the protection is refused.
  rules.contract_size = dec("0.03");
  request.quantity_unit = QuantityUnit::Base;
  request.quantity = dec("0.06");
  // 0.06 / 0.03 = 2 contracts, with nothing left over.
  EXPECT_EQ(protection_quantity(request, rules)->to_string(), "2");
  // 1 / 0.03 is 33.33 without end, and the tiny value divided by 0.03 does not end either.
  // Rounding would protect a different size from the one asked for, so both are refused.
  for (const char* inexact : {"1", "0.0000000000000000000000000001"}) {
    request.quantity = dec(inexact);
    const Result<Decimal> contracts = protection_quantity(request, rules);
    EXPECT_EQ(contracts ? contracts->to_string() : contracts.error().to_string(), "invalid protection quantity");
  }
}

// Follows a placement that fails at its first or second leg and checks what the caller can still
// learn: the failing leg's error and what became of the other leg.
TEST(ProtectionPlacement, FailedLegCarriesEachLegsOutcome) {
  struct Case {
    Exchange exchange;
    std::vector<std::pair<int, std::string>> answers;  // status and body of each leg's answer
    // Removes the take-profit, so its outcome must be null and the single answer belongs to the
    // stop-loss.
    bool stop_loss_only;
    std::string error;
    std::string legs;
    // Counts the legs alone; the two reads before them are added in the comparison.
    std::size_t leg_requests;
  };
  // A leg is refused when the venue says no, be it by HTTP status, envelope code or the row's
  // sCode. It is unknown when the order may exist, as after a 503 or when the acknowledged ID "b
  // 2" is unusable. A stop-loss that follows a failed take-profit is not sent.
  const std::vector<Case> cases = {
      // The stop-loss refused after the take-profit was placed: the take-profit stays and is reported.
      {Exchange::Binance,
       {{200, R"({"algoId":11})"}, {400, R"({"code":-2021,"msg":"Order would immediately trigger."})"}},
       false,
       "Binance rejected request (code -2021)",
       R"({"stop_loss":"refused","take_profit":"placed:algo:11"})",
       2},
      {Exchange::Binance,
       {{503, ""}},
       false,
       "Binance request outcome unknown (ambiguous HTTP response); reconcile client ID Some(\"x-TOLVAR000tp\") "
       "before any resubmission",
       R"({"stop_loss":"not_sent","take_profit":"unknown"})",
       1},
      {Exchange::Okx,
       {{200, R"({"code":"0","data":[{"sCode":"51000","sMsg":"bad"}]})"}},
       false,
       "OKX rejected request (code 51000)",
       R"({"stop_loss":"not_sent","take_profit":"refused"})",
       1},
      {Exchange::Bybit,
       {{200, R"({"retCode":0,"result":{"orderId":"b 2"}})"}},
       true,
       "Bybit request outcome unknown (invalid exchange order ID acknowledgement); reconcile client ID "
       "Some(\"sl-1\") before any resubmission",
       R"({"stop_loss":"unknown","take_profit":null})",
       1},
      {Exchange::Bitget,
       {{200, R"({"code":"00000","data":{"orderId":"s1"}})"}, {200, R"({"code":"40762","msg":"x"})"}},
       false,
       "Bitget rejected request (code 40762)",
       R"({"stop_loss":"refused","take_profit":"placed:algo:s1"})",
       2},
  };
  for (const Case& c : cases) {
    // The constructor queues the rules and mode answers; the leg answers are added afterwards,
    // because it gives a leg the status 200 and some rows need 400 or 503.
    const ProtectionVenue venue(c.exchange, false, {});
    for (const auto& [status, body] : c.answers) venue.client->answer(static_cast<std::uint16_t>(status), body);
    SetTpSlRequest request = long_protection(c.exchange, c.exchange == Exchange::Okx      ? "1"
                                                         : c.exchange == Exchange::Bitget ? "0.01"
                                                                                          : "0.002");
    if (c.stop_loss_only) request.take_profit_price.reset();
    const Result<SetTpSlResult> result = set_tpsl(venue.adapter, request);
    EXPECT_EQ(result_text(result), "error: " + c.error);
    EXPECT_EQ(legs_text(result), c.legs) << c.error;
    // With a take-profit that fails the total is 2 + 1 = 3, which shows that neither that leg is
    // retried nor the stop-loss tried.
    EXPECT_EQ(venue.client->sent().size(), 2 + c.leg_requests) << c.error;
    // The refusal or unknown outcome is still found through the legs level, and a context added above it
    // keeps the legs readable.
    EXPECT_EQ(find_exchange_order_error(result.error()),
              find_exchange_order_error(protection_leg_error(result.error())));
    // The comparison above would also hold if both sides had found nothing, so the presence of the
    // error is checked on its own.
    EXPECT_TRUE(find_exchange_order_error(result.error()).has_value());
    // Adds a level on top, as a caller does when it names the protection that failed.
    const EngineError wrapped = result.error().with_context("protection p1");
    EXPECT_EQ(find_protection_legs(wrapped), find_protection_legs(result.error()));
    // Both the added context and the legs level are gone from the text, leaving the leg's own
    // error.
    EXPECT_EQ(protection_leg_error(wrapped).to_string(), c.error);
  }
  const EngineError plain("native spot protection is not supported");
  EXPECT_FALSE(find_protection_legs(plain).has_value());
  // Compares addresses: without a legs level the function returns a reference to its own argument,
  // not a copy. Its result must therefore not be used after the error passed in is gone.
  EXPECT_EQ(&protection_leg_error(plain), &plain);
  ProtectionLegOutcomes legs;
  // The take-profit is left unset, so the text below calls it "none".
  legs.stop_loss = ProtectionLegOutcome{ProtectionLegOutcome::Kind::Placed, "algo:77"};
  // The original error stays beneath the new level, and its text follows the summary of the legs.
  const EngineError carried = with_protection_legs(plain, legs);
  EXPECT_EQ(carried.to_string(),
            "protection legs (take_profit none, stop_loss placed:algo:77): native spot protection is not supported");
  // The outcomes read back equal those put in, the kind and order ID of the stop-loss as well as
  // the empty take-profit.
  EXPECT_EQ(find_protection_legs(carried), legs);
}

}  // namespace
}  // namespace duru::trader

// Protection lists through a recording client: the kinds and requests of each venue, paging, every venue's
// row rule, Binance's spot protections taken from its open orders, and the rows that are left out.
#include "exchanges/accounts/protection_orders.hpp"

#include <gtest/gtest.h>

#include "exchanges/reconciliation/reconciliation_fakes.hpp"
#include "exchanges/reconciliation/reconciliation_test_text.hpp"
#include "exchanges/accounts/row_edits.hpp"
#include "wire/result_records_json.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;
using testing::optional_text;
using testing::VenueReader;
using Targets = std::vector<std::string>;

// "id cid sym tp sl side qty market pos [created]"
std::string protection_text(const ProtectionOrder& p) {
  // The creation time is a plain string and not an optional, so a row without one prints as []
  // while the other absent values print as a dash.
  return p.order_id + " " + optional_text(p.client_order_id) + " " + p.symbol + " tp=" +
         optional_text(p.tp_trigger_price) + " sl=" + optional_text(p.sl_trigger_price) + " " +
         optional_text(p.side) + " " + optional_text(p.quantity) + " " + p.asset_type + " " +
         optional_text(p.position_side) + " [" + p.created_at + "]";
}

// Folds the list or its error into one string, so a single comparison covers the count, the order
// and the content of the rows. The count is printed from its own field and not from the length of
// the list, so a disagreement between the two shows in the text.
std::string fetch(const VenueReader& reader, std::optional<std::string> symbol,
                  std::optional<AssetType> asset_type) {
  const Result<AccountProtectionOrders> list = fetch_protection_orders(reader.adapter, symbol, asset_type);
  if (!list) return "error: " + list.error().to_string();
  std::string text = list->exchange + " " + std::to_string(list->count) + ":";
  // EachVenuesRowRule cuts the text after the first "| ", so this separator cannot change without
  // that test.
  for (const ProtectionOrder& protection : list->protections) text += " | " + protection_text(protection);
  return text;
}

// In nlohmann::json a braced list of pairs that start with a string becomes an object, and a
// vector becomes an array, so an empty vector gives "data":[] and not null. FailuresLeaveNoList
// treats a null there as an error.
json okx_answer(std::vector<json> rows) { return {{"code", "0"}, {"data", std::move(rows)}}; }

// The row has a stop-loss and neither a take-profit, a client id nor a position side, so those
// print as dashes unless a case adds them. The default instrument is a swap; tests of the spot
// market pass another one.
json okx_row(const std::string& id, const std::string& inst = "BTC-USDT-SWAP") {
  return {{"algoId", id}, {"instId", inst}, {"side", "sell"}, {"sz", "2"}, {"slTriggerPx", "90"},
          {"cTime", "1700000000000"}};
}

// The cursor is a json value so that a caller can pass a text, an empty text or null. The last two
// both end the series.
json bybit_answer(std::vector<json> rows, json cursor) {
  return {{"retCode", 0}, {"result", {{"list", std::move(rows)}, {"nextPageCursor", std::move(cursor)}}}};
}

// Bybit gives one trigger price, and the stop type decides which leg it belongs to: "TakeProfit"
// puts 101 in tp, "StopLoss" puts it in sl. There is no creation time, so the text ends in []. The
// position index is a number and is reported as the text "1".
json bybit_row(const std::string& id, const std::string& stop_type, const std::string& symbol = "BTCUSDT") {
  return {{"orderId", id}, {"symbol", symbol}, {"stopOrderType", stop_type}, {"triggerPrice", "101"},
          {"side", "Sell"}, {"qty", "0.5"},     {"positionIdx", 1},           {"orderLinkId", "link-" + id}};
}

// With no market given, both are asked, each with four kinds. Four rows arrive and three remain:
// a1 of the second spot answer repeats the first and is dropped, while a1 of the swap market
// stays, because ids are compared within one market.
TEST(ProtectionOrders, OkxAsksFourKindsPerMarketAndKeepsTheFirstOfRepeats) {
  const VenueReader reader(Exchange::Okx);
  // Answers are used in the order of the requests: the first four belong to the spot kinds, the
  // next four to the swap kinds.
  reader.answer(okx_answer({okx_row("a1", "BTC-USDT")}));
  reader.answer(okx_answer({okx_row("a1", "BTC-USDT"), okx_row("a2", "BTC-USDT")}));
  reader.answer(okx_answer({}));
  reader.answer(okx_answer({}));
  // The same id as in the spot answers, but this is the first swap request, so it must come
  // through as a row of its own.
  reader.answer(okx_answer({okx_row("a1")}));
  for (int i = 0; i < 3; ++i) reader.answer(okx_answer({}));
  EXPECT_EQ(fetch(reader, std::nullopt, std::nullopt),
            "OKX 3: | algo:a1 - BTC-USDT tp=- sl=90 sell 2 spot - [1700000000000] | algo:a2 - BTC-USDT tp=- sl=90 "
            "sell 2 spot - [1700000000000] | algo:a1 - BTC-USDT-SWAP tp=- sl=90 sell 2 swap - [1700000000000]");
  // Spot comes before swap, and the order of the kinds is the same in both. The kind order also
  // decides which of two rows with one id is kept.
  Targets expected;
  for (const char* market : {"SPOT", "SWAP"}) {
    for (const char* kind : {"conditional", "oco", "trigger", "move_order_stop"}) {
      expected.push_back(std::string("/api/v5/trade/orders-algo-pending?instType=") + market + "&ordType=" + kind +
                         "&limit=100");
    }
  }
  EXPECT_EQ(reader.targets(), expected);
}

// A page with as many rows as the limit of 100 may have a successor, so another request follows;
// the second page has two rows and ends the series. The remaining three kinds take one request
// each, which makes five in all.
TEST(ProtectionOrders, OkxFullPageContinuesAfterTheHundredthAlgoId) {
  const VenueReader reader(Exchange::Okx);
  std::vector<json> rows;
  // The ids run from x0 to x99, so the continuation must name x99, the last row of the page.
  for (int i = 0; i < 100; ++i) rows.push_back(okx_row("x" + std::to_string(i)));
  reader.answer(okx_answer(rows));
  // The row z is of another instrument than the one asked for. It must be left out even though the
  // request already named the instrument, so 100 rows plus y give 101.
  reader.answer(okx_answer({okx_row("y"), okx_row("z", "ETH-USDT-SWAP")}));
  for (int kind = 1; kind < 4; ++kind) reader.answer(okx_answer({}));
  // The symbol is given in its spot form, and the futures market turns it into the instrument
  // BTC-USDT-SWAP, both in the request and when rows are compared.
  const Result<AccountProtectionOrders> list =
      fetch_protection_orders(reader.adapter, "BTC-USDT", AssetType::Futures);
  ASSERT_TRUE(list) << list.error().to_string();
  EXPECT_EQ(list->count, 101U);
  EXPECT_EQ(list->protections.back().order_id, "algo:y");
  const std::string first =
      "/api/v5/trade/orders-algo-pending?instType=SWAP&ordType=conditional&limit=100&instId=BTC-USDT-SWAP";
  const Targets targets = reader.targets();
  // Must hold before the list is indexed below.
  ASSERT_EQ(targets.size(), 5U);
  EXPECT_EQ(targets[0], first);
  EXPECT_EQ(targets[1], first + "&after=x99");
  // The next kind starts without "after": a continuation id belongs to the series that produced
  // it.
  EXPECT_EQ(targets[2], "/api/v5/trade/orders-algo-pending?instType=SWAP&ordType=oco&limit=100&instId=BTC-USDT-SWAP");
}

// Each case sends one row through the whole fetch and compares the text it becomes. The base rows
// below are valid, and a case edits the few members its rule depends on.
TEST(ProtectionOrders, EachVenuesRowRule) {
  // Gives the row with some members replaced or added; the value from gone() on the next line
  // takes a member out, which is not the same as setting it to an empty text.
  const auto with = testing::with_members;
  const json gone = testing::gone();
  // The order type picks the leg: STOP_MARKET makes 90 a stop-loss, TAKE_PROFIT_MARKET makes it a
  // take-profit, and without a type the row is an error. The side is lowered to "sell", while the
  // position side keeps the venue's "LONG".
  const json binance = {{"algoId", 77},          {"symbol", "BTCUSDT"},   {"side", "SELL"},
                        {"orderType", "STOP_MARKET"}, {"triggerPrice", "90"}, {"quantity", "1.5"},
                        {"clientAlgoId", "ca"},   {"createTime", 1700000000001}, {"positionSide", "LONG"}};
  // This row means different things in different series. Under "trigger" its price 88 becomes the
  // stop-loss; under "tpsl" it is ignored and both legs stay empty.
  const json bitget = {{"orderId", "g1"}, {"symbol", "BTCUSDT"}, {"side", "sell"}, {"qty", "3"},
                       {"triggerPrice", "88"}, {"clientOid", "co"}, {"posSide", "long"}, {"createdTime", "17"}};
  // Futures rows have no side member, so the sign of the size gives it: -2 is a sell, and the
  // quantity keeps its sign. Without a size both are absent. The fractional creation time must
  // survive as 1700000000.5.
  const json gate_futures = {{"id", 5},
                             {"initial", {{"contract", "BTC_USDT"}, {"size", -2}, {"text", "t-x"}}},
                             {"trigger", {{"price", "80"}}},
                             {"create_time", 1700000000.5}};
  // Spot rows keep the amount and side under "put" and have no "initial", so the same row read as
  // a futures row is used for the error about the initial order.
  const json gate_spot = {{"id", 6},
                          {"market", "BTC_USDT"},
                          {"put", {{"amount", "0.1"}, {"side", "buy"}}},
                          {"trigger", {{"price", "120"}}},
                          {"ctime", 1700000001}};
  struct Case {
    const char* name;
    Exchange exchange;
    AssetType market;
    // The series in which the row arrives. It must be one of the kinds listed in the loop below,
    // or the row is not sent at all; venues with a single series use the empty text.
    const char* kind;
    json row;
    // Either the text of the one row, without the exchange and count in front, or the whole error
    // text.
    std::string expected;
  };
  // On OKX the row's own stop-loss wins over the general trigger: with 90 and 95 the result is 90.
  // The trigger is still parsed, so an unreadable one fails the row even beside a good stop-loss.
  // An empty or zero price is no price there, whereas Bitget's trigger kind takes a trigger of "0"
  // as it is and reports sl=0. The market printed is the one that was asked for, so a swap
  // instrument in a spot answer prints as spot.
  const Case cases[] = {
      {"okx stop-loss from the trigger", Exchange::Okx, AssetType::Futures, "trigger",
       with(okx_row("a"), {{"slTriggerPx", ""}, {"triggerPx", "95"}}),
       "algo:a - BTC-USDT-SWAP tp=- sl=95 sell 2 swap - [1700000000000]"},
      {"okx neither price", Exchange::Okx, AssetType::Futures, "trigger",
       with(okx_row("a"), {{"slTriggerPx", ""}, {"triggerPx", ""}, {"tpTriggerPx", "0"}}),
       "algo:a - BTC-USDT-SWAP tp=- sl=- sell 2 swap - [1700000000000]"},
      {"okx both legs", Exchange::Okx, AssetType::Futures, "oco",
       with(okx_row("a"), {{"tpTriggerPx", "110"}, {"triggerPx", "95"}, {"algoClOrdId", "c1"}, {"posSide", "long"}}),
       "algo:a c1 BTC-USDT-SWAP tp=110 sl=90 sell 2 swap long [1700000000000]"},
      {"okx unreadable trigger beside a stop-loss", Exchange::Okx, AssetType::Futures, "oco",
       with(okx_row("a"), {{"triggerPx", "x"}}), "error: invalid exchange decimal triggerPx: Invalid decimal: invalid character"},
      {"okx empty position side", Exchange::Okx, AssetType::Spot, "oco",
       with(okx_row("a"), {{"posSide", ""}, {"cTime", gone}, {"side", gone}, {"sz", ""}}),
       "algo:a - BTC-USDT-SWAP tp=- sl=90 - - spot - []"},
      {"binance stop", Exchange::Binance, AssetType::Futures, "", binance,
       "algo:77 ca BTCUSDT tp=- sl=90 sell 1.5 swap LONG [1700000000001]"},
      {"binance take-profit", Exchange::Binance, AssetType::Futures, "",
       with(binance, {{"orderType", "TAKE_PROFIT_MARKET"}}),
       "algo:77 ca BTCUSDT tp=90 sl=- sell 1.5 swap LONG [1700000000001]"},
      {"binance without type", Exchange::Binance, AssetType::Futures, "", with(binance, {{"orderType", gone}}),
       "error: missing exchange field orderType"},
      {"binance odd side", Exchange::Binance, AssetType::Futures, "", with(binance, {{"side", "long"}}),
       "error: unknown order side"},
      {"bitget trigger kind", Exchange::Bitget, AssetType::Futures, "trigger", bitget,
       "algo:g1 co BTCUSDT tp=- sl=88 sell 3 swap long [17]"},
      {"bitget tpsl kind", Exchange::Bitget, AssetType::Futures, "tpsl", bitget,
       "algo:g1 co BTCUSDT tp=- sl=- sell 3 swap long [17]"},
      {"bitget own stop-loss", Exchange::Bitget, AssetType::Spot, "trigger",
       with(bitget, {{"stopLoss", "70"}, {"takeProfit", "130"}}), "algo:g1 co BTCUSDT tp=130 sl=70 sell 3 spot long [17]"},
      {"bitget trigger kind takes any trigger", Exchange::Bitget, AssetType::Spot, "trigger",
       with(bitget, {{"stopLoss", "0"}, {"triggerPrice", "0"}}), "algo:g1 co BTCUSDT tp=- sl=0 sell 3 spot long [17]"},
      {"gate futures short", Exchange::Gate, AssetType::Futures, "", gate_futures,
       "algo:5 t-x BTC_USDT tp=- sl=80 sell -2 swap - [1700000000.5]"},
      {"gate futures without size", Exchange::Gate, AssetType::Futures, "",
       with(gate_futures, {{"initial", {{"contract", "BTC_USDT"}}}}), "algo:5 - BTC_USDT tp=- sl=80 - - swap - [1700000000.5]"},
      {"gate spot", Exchange::Gate, AssetType::Spot, "", gate_spot,
       "algo:6 - BTC_USDT tp=- sl=120 buy 0.1 spot - [1700000001]"},
      {"gate futures without initial", Exchange::Gate, AssetType::Futures, "", gate_spot,
       "error: protection initial order unavailable"},
      {"gate without trigger", Exchange::Gate, AssetType::Spot, "", with(gate_spot, {{"trigger", gone}}),
       "error: protection trigger unavailable"},
      {"gate unreadable trigger", Exchange::Gate, AssetType::Spot, "", with(gate_spot, {{"trigger", {{"price", "?"}}}}),
       "error: invalid exchange decimal price: Invalid decimal: invalid character"},
      {"bybit take-profit", Exchange::Bybit, AssetType::Futures, "StopOrder", bybit_row("b", "PartialTakeProfit"),
       "b link-b BTCUSDT tp=101 sl=- sell 0.5 swap 1 []"},
      {"bybit stop", Exchange::Bybit, AssetType::Futures, "StopOrder", bybit_row("b", "StopLoss"),
       "b link-b BTCUSDT tp=- sl=101 sell 0.5 swap 1 []"},
      {"bybit no stop type", Exchange::Bybit, AssetType::Spot, "tpslOrder",
       with(bybit_row("b", ""), {{"stopOrderType", gone}, {"createdTime", "5"}}),
       "b link-b BTCUSDT tp=- sl=101 sell 0.5 spot 1 [5]"},
  };
  for (const Case& c : cases) {
    // A new reader for each case, so answers left over from one case cannot reach the next.
    const VenueReader reader(c.exchange);
    // Wraps the rows in the envelope of the venue, so that a case lists nothing but its row. Every
    // branch must return json, because the return type is deduced from all of them.
    const auto answer = [&](std::vector<json> rows) {
      switch (c.exchange) {
        case Exchange::Okx:
        case Exchange::Bitget:
          return json{{"code", c.exchange == Exchange::Okx ? "0" : "00000"}, {"data", std::move(rows)}};
        case Exchange::Bybit:
          // A null cursor keeps the series at one page; any text here would lead to another
          // request.
          return bybit_answer(std::move(rows), nullptr);
        default:
          // Binance and Gate answer with a bare array. The parentheses matter: with braces the
          // vector would become the single element of another array.
          return json(std::move(rows));
      }
    };
    // The row comes in the series of its kind; the venue's other kinds list nothing.
    std::vector<std::string> kinds = {c.kind};
    // These lists must follow the order in which the reader asks, since answers are matched by
    // position and not by kind. A wrong order would hand the row to another series and apply that
    // series' rule.
    if (c.exchange == Exchange::Okx) kinds = {"conditional", "oco", "trigger", "move_order_stop"};
    if (c.exchange == Exchange::Bitget) kinds = {"tpsl", "trigger", "oco", "trailing_stop"};
    // Bybit's futures market has just the StopOrder series, so there the list set above is already
    // right.
    if (c.exchange == Exchange::Bybit && c.market == AssetType::Spot) kinds = {"tpslOrder", "StopOrder"};
    for (const std::string& kind : kinds) reader.answer(kind == c.kind ? answer({c.row}) : answer({}));
    const std::string text = fetch(reader, std::nullopt, c.market);
    // For one row, "OKX 1: | algo:a ..." becomes "algo:a ...". A second row would stay in the text
    // and fail the comparison, so the count needs no check of its own.
    EXPECT_EQ(text.starts_with("error:") ? text : text.substr(text.find("| ") + 2), c.expected) << c.name;
  }
}

// Shows for three venues which series are asked for, how each pages, and which row is kept when
// series overlap.
TEST(ProtectionOrders, TheKindsOfBitgetBybitAndGate) {
  const VenueReader bitget(Exchange::Bitget);
  // The row has no side, quantity or time, and these may be absent. It is sent in two series
  // below, where the rule for its trigger price differs.
  const json trigger_row = {{"orderId", "g1"}, {"symbol", "BTCUSDT"}, {"triggerPrice", "88"}};
  bitget.answer({{"code", "00000"}, {"data", {{"list", {trigger_row}}}}});
  // The same id comes again in the trigger series, where 88 would be a stop-loss. The first
  // reading wins, so the result stays at sl=- as the tpsl series gave it.
  bitget.answer({{"code", "00000"}, {"data", {{"list", {trigger_row}}}}});
  // This answer and the next use other shapes: the rows may stand directly in "data", in
  // "data.list" or in "data.orders". An empty array in each of them is a valid empty series.
  bitget.answer({{"code", "00000"}, {"data", json::array()}});
  bitget.answer({{"code", "00000"}, {"data", {{"orders", json::array()}}}});
  EXPECT_EQ(fetch(bitget, "BTC/USDT", AssetType::Futures), "Bitget 1: | algo:g1 - BTCUSDT tp=- sl=- - - swap - []");
  Targets expected;
  for (const char* kind : {"tpsl", "trigger", "oco", "trailing_stop"}) {
    expected.push_back(std::string("/api/v3/trade/unfilled-strategy-orders?category=USDT-FUTURES&type=") + kind +
                       "&symbol=BTCUSDT");
  }
  EXPECT_EQ(bitget.targets(), expected);

  const VenueReader bybit(Exchange::Bybit);
  bybit.answer(bybit_answer({bybit_row("1", "TakeProfit")}, "c1"));
  // An empty cursor ends the spot tpslOrder series after two pages; the next answer then belongs
  // to the spot StopOrder series.
  bybit.answer(bybit_answer({bybit_row("2", "StopLoss")}, ""));
  bybit.answer(bybit_answer({}, nullptr));
  // Each kind of each market keeps its own cursors: the futures series may hand out "c1" again.
  bybit.answer(bybit_answer({bybit_row("3", "tpslOrder", "ETHUSDT")}, "c1"));
  // Answers the second futures page, which is empty. The row before it has a stop type that names
  // neither leg, and its trigger becomes the stop-loss.
  bybit.answer(bybit_answer({}, nullptr));
  EXPECT_EQ(fetch(bybit, std::nullopt, std::nullopt),
            "Bybit 3: | 1 link-1 BTCUSDT tp=101 sl=- sell 0.5 spot 1 [] | 2 link-2 BTCUSDT tp=- sl=101 sell 0.5 spot 1 "
            "[] | 3 link-3 ETHUSDT tp=- sl=101 sell 0.5 swap 1 []");
  // Five requests: two pages, one page, two pages. Cursors are remembered per series; one shared
  // memory would refuse the second "c1" as repeated. The settlement coin is sent for the linear
  // market and not for spot.
  EXPECT_EQ(bybit.targets(),
            (Targets{"/v5/order/realtime?category=spot&openOnly=0&orderFilter=tpslOrder&limit=50",
                     "/v5/order/realtime?category=spot&openOnly=0&orderFilter=tpslOrder&limit=50&cursor=c1",
                     "/v5/order/realtime?category=spot&openOnly=0&orderFilter=StopOrder&limit=50",
                     "/v5/order/realtime?category=linear&openOnly=0&orderFilter=StopOrder&limit=50&settleCoin=USDT",
                     "/v5/order/realtime?category=linear&openOnly=0&orderFilter=StopOrder&limit=50&settleCoin=USDT&"
                     "cursor=c1"}));

  const VenueReader gate(Exchange::Gate);
  json full = json::array();
  // A full page of 100 rows in which the first is of another symbol. The empty "put" and "trigger"
  // objects are enough to read a row without side, amount or price, while a row with no trigger
  // object at all is an error.
  for (int i = 0; i < 100; ++i) {
    full.push_back({{"id", i}, {"market", i == 0 ? "ETH_USDT" : "BTC_USDT"}, {"put", json::object()},
                    {"trigger", json::object()}});
  }
  gate.answer(full);
  // The empty page that ends the series. It is asked for because fullness is judged by the 100
  // rows received and not by the 99 that were kept.
  gate.answer(json::array());
  const Result<AccountProtectionOrders> list = fetch_protection_orders(gate.adapter, "BTC-USDT", AssetType::Spot);
  ASSERT_TRUE(list) << list.error().to_string();
  EXPECT_EQ(list->count, 99U);
  // The next offset is the number of rows already received, 100. The whole text is compared, so
  // the place of the offset counts too: before the market in the first request, after it in the
  // second.
  EXPECT_EQ(gate.targets(),
            (Targets{"/api/v4/spot/price_orders?status=open&limit=100&offset=0&market=BTC_USDT",
                     "/api/v4/spot/price_orders?status=open&limit=100&market=BTC_USDT&offset=100"}));
}

// Binance spot protections are ordinary open orders with a trigger, so they keep their plain ids,
// while futures protections come from a list of their own and get the "algo:" prefix. With no
// market given, spot is read first and the results are joined in that order.
TEST(ProtectionOrders, BinanceSpotComesFromTriggeredOpenOrders) {
  // Nothing is filled, so the quantity is the full 1. The type and the stop price vary, because
  // they decide whether the order is a protection and which leg it gives.
  const auto open_order = [](const std::string& id, const std::string& type, json stop) {
    return json{{"symbol", "BTCUSDT"}, {"orderId", id}, {"status", "NEW"},   {"origQty", "1"},
                {"executedQty", "0"},  {"side", "SELL"}, {"type", type},     {"stopPrice", std::move(stop)},
                {"clientOrderId", "c" + id}, {"time", 5}};
  };
  const VenueReader reader(Exchange::Binance);
  // Order 1 gives a take-profit at 120 and order 2 a stop-loss at 80. Order 3 is a plain limit
  // order with a zero stop price and is left out, so two of the three remain.
  reader.answer(json::array({open_order("1", "TAKE_PROFIT_LIMIT", "120"), open_order("2", "STOP_LOSS", "80"),
                             open_order("3", "LIMIT", "0")}));
  // A conditional order without a trigger price is still reported, with both legs empty, and
  // brings the count to 3.
  reader.answer(json::array({{{"algoId", 9}, {"symbol", "BTCUSDT"}, {"side", "BUY"}, {"orderType", "STOP"}}}));
  EXPECT_EQ(fetch(reader, "BTC/USDT", std::nullopt),
            "Binance 3: | 1 c1 BTCUSDT tp=120 sl=- sell 1 spot - [5] | 2 c2 BTCUSDT tp=- sl=80 sell 1 spot - [5] | "
            "algo:9 - BTCUSDT tp=- sl=- buy - swap - []");
  EXPECT_EQ(reader.targets(), (Targets{"/api/v3/openOrders?symbol=BTCUSDT",
                                       "/fapi/v1/openAlgoOrders?algoType=CONDITIONAL&symbol=BTCUSDT"}));

  const VenueReader failing(Exchange::Binance);
  // Both are limit orders that would not be listed as protections, yet the repeated id fails the
  // read: duplicates are judged on the open orders before the protections are picked. This is
  // stricter than for conditional orders, where a repeat is dropped.
  failing.answer(json::array({open_order("1", "LIMIT", "0"), open_order("1", "LIMIT", "0")}));
  EXPECT_EQ(fetch(failing, std::nullopt, AssetType::Spot), "error: duplicate open orders across pages");
}

// A failure at any step gives an error and no partial list. Each case also fixes the number of
// requests sent before the reader gives up.
TEST(ProtectionOrders, FailuresLeaveNoList) {
  struct Case {
    const char* name;
    Exchange exchange;
    std::vector<json> answers;
    std::string expected;
  };
  std::vector<json> bound;
  // The cursors c1 to c100 are all different, so it is the page bound that ends this case and not
  // the repeated cursor check.
  for (int page = 1; page <= 100; ++page) bound.push_back(bybit_answer({}, "c" + std::to_string(page)));
  // Absent and null payloads are told apart: no "data" member is missing response data, while a
  // null one is an unavailable protection list. An object without any known list is also an error
  // and not an empty result, so a changed answer format cannot pass for an account without
  // protections.
  const Case cases[] = {
      {"okx without data", Exchange::Okx, {{{"code", "0"}}}, "error: missing response data"},
      {"bybit without result", Exchange::Bybit, {{{"retCode", 0}}}, "error: missing response result"},
      {"no rows at all", Exchange::Bitget, {{{"code", "00000"}, {"data", json::object()}}},
       "error: protection list unavailable"},
      {"null payload", Exchange::Okx, {{{"code", "0"}, {"data", nullptr}}}, "error: protection list unavailable"},
      {"orders not a list", Exchange::Bitget, {{{"code", "00000"}, {"data", {{"orders", "x"}}}}},
       "error: missing exchange result list"},
      {"list not a list", Exchange::Bybit, {{{"retCode", 0}, {"result", {{"list", 1}}}}},
       "error: missing exchange result list"},
      {"repeated cursor", Exchange::Bybit, {bybit_answer({}, "c"), bybit_answer({}, "c")},
       "error: repeated protection cursor"},
      {"page bound", Exchange::Bybit, bound, "error: protection pagination exceeded bound"},
      {"refusal", Exchange::Bybit, {{{"retCode", 10002}}}, "error: Bybit rejected request (code 10002)"},
  };
  for (const Case& c : cases) {
    const VenueReader reader(c.exchange);
    for (const json& answer : c.answers) reader.answer(answer);
    EXPECT_EQ(fetch(reader, std::nullopt, AssetType::Futures), c.expected) << c.name;
    // The reader must stop at the answer that fails. Bitget's case sends one request although four
    // kinds are due, and the repeated cursor is found on the second answer, before a third
    // request.
    EXPECT_EQ(reader.targets().size(), c.answers.size()) << c.name;
  }
}

// Fixes the JSON form: absent values are written as null and not left out, the quantity and prices
// are strings, and the id keeps its "algo:" prefix.
TEST(ProtectionOrders, JsonForm) {
  const VenueReader reader(Exchange::Okx);
  reader.answer(okx_answer({okx_row("a1")}));
  // Empty answers for the three kinds after the first, which complete the four requests of the
  // futures market.
  for (int kind = 1; kind < 4; ++kind) reader.answer(okx_answer({}));
  const Result<AccountProtectionOrders> list = fetch_protection_orders(reader.adapter, std::nullopt, AssetType::Futures);
  ASSERT_TRUE(list) << list.error().to_string();
  // The dump has sorted keys, so the expected text lists them alphabetically. A new member must be
  // inserted at its sorted place.
  EXPECT_EQ(protection_order_to_json(list->protections.at(0)).dump(),
            R"({"asset_type":"swap","client_order_id":null,"created_at":"1700000000000","order_id":"algo:a1",)"
            R"("position_side":null,"quantity":"2","side":"sell","sl_trigger_price":"90","symbol":"BTC-USDT-SWAP",)"
            R"("tp_trigger_price":null})");
}

}  // namespace
}  // namespace duru::trader

// Order fills through a recording client: the requests and paging of each venue, the record checks, the
// totals, the page bound, and strategy orders read through their children.
#include "exchanges/reconciliation/order_fills.hpp"

#include <gtest/gtest.h>

#include "exchanges/reconciliation/reconciliation_fakes.hpp"
#include "exchanges/reconciliation/reconciliation_test_text.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;
using testing::fill_text;
using testing::VenueReader;
using Id = std::optional<std::string>;

// An empty list gives an empty string, so a fetch without fills compares equal to "" while a
// failed one carries its "error: " text.
std::string fills_text(const std::vector<ExchangeFill>& fills) {
  std::string text;
  for (const ExchangeFill& fill : fills) text += (text.empty() ? "" : " | ") + fill_text(fill);
  return text;
}

// Turns either outcome into one string, so a fill list and an error are compared by the same
// EXPECT_EQ. The rules reader is left empty by default; only the Bybit test passes one.
std::string fetch(const VenueReader& reader, AssetType asset_type, const Id& id, const Id& client_id,
                  const InstrumentRulesReader& rules = {}) {
  return testing::outcome_text(
      fetch_order_fills(reader.adapter, rules, "BTC/USDT", asset_type, id, client_id), fills_text);
}

// The ordered size stays 1000 and the state stays "filled" whatever accFillSz says, so only
// accFillSz can decide whether a set of fills adds up. The fill records carry no client ID; the
// cid=cid1 in the expected texts comes from clOrdId here.
json okx_order(const std::string& id, const std::string& filled, const std::string& side = "buy") {
  return {{"code", "0"},
          {"data",
           {{{"ordId", id},
             {"clOrdId", "cid1"},
             {"sz", "1000"},
             {"accFillSz", filled},
             {"avgPx", "10"},
             {"state", "filled"},
             {"side", side},
             {"instId", "BTC-USDT-SWAP"}}}}};
}

// The bill ID is the trade ID with a "b" in front, which makes it visible in a request which of
// the two served as the paging cursor.
json okx_fill(const std::string& trade, const std::string& order = "o1", const std::string& size = "1",
              const std::string& side = "buy") {
  return {{"tradeId", trade}, {"ordId", order},       {"instId", "BTC-USDT-SWAP"}, {"fillSz", size},
          {"fillPx", "10"},   {"fee", "-0.1"},        {"feeCcy", "USDT"},          {"ts", "1000"},
          {"side", side},     {"billId", "b" + trade}};
}

// Trade IDs run from first to first + count - 1, so consecutive calls can build pages without
// overlap. A count of 100 equals the request limit and makes the fetch ask for another page; a
// smaller count ends the paging.
json okx_page(int first, int count) {
  json data = json::array();
  for (int i = first; i < first + count; ++i) data.push_back(okx_fill(std::to_string(i)));
  return {{"code", "0"}, {"data", data}};
}

TEST(OrderFills, OkxPagesOfHundredContinueAfterTheLastBill) {
  const VenueReader reader(Exchange::Okx);
  // Answers are queued in the order of the requests: the order's own status comes first, then its
  // fill pages. The 140 must equal the sum of the fills, here 100 + 40 records of quantity 1.
  reader.answer(okx_order("o1", "140"));
  reader.answer(okx_page(0, 100));
  reader.answer(okx_page(100, 40));
  // Called directly rather than through fetch because the number of fills is checked, not only
  // their text.
  const Result<std::vector<ExchangeFill>> fills =
      fetch_order_fills(reader.adapter, {}, "BTC/USDT", AssetType::Futures, std::nullopt, "cid1");
  ASSERT_TRUE(fills) << fills.error().to_string();
  ASSERT_EQ(fills->size(), 140U);
  EXPECT_EQ(fill_text(fills->back()), "139 o1 BTC-USDT-SWAP 1@10 -0.1 USDT 1000 buy cid=cid1");
  const std::string first =
      "/api/v5/trade/fills-history?instType=SWAP&instId=BTC-USDT-SWAP&ordId=o1&limit=100";
  // The order is looked up by client ID, yet the fill requests name ordId=o1, which was learned
  // from the status answer. The first page holds trades 0 to 99, so the second request continues
  // after bill b99, and the 40 records of the second page stop the paging.
  EXPECT_EQ(reader.targets(),
            (std::vector<std::string>{"/api/v5/trade/order?instId=BTC-USDT-SWAP&clOrdId=cid1", first,
                                      first + "&after=b99"}));
}

// Each case queues one order answer and its fill pages. A fetch gives back all fills or an error,
// never the part that was read before a failure.
TEST(OrderFills, EveryRecordMustBelongAndAddUp) {
  struct Case {
    const char* name;
    json order;
    std::vector<json> pages;
    std::string expected;
  };
  // Taking a vector makes page({}) an empty array and keeps a single record inside a list, where
  // bare braces given to a json value would be interpreted by nlohmann's own rules.
  const auto page = [](std::vector<json> records) {
    return json{{"code", "0"}, {"data", std::move(records)}};
  };
  // Quantities compare as numbers, so 1 + 1 matches "2.00". The sum is checked before repeated
  // IDs: two copies of trade 1 against a filled quantity of 2 report the duplicate, but against 3
  // they report the shortfall. A repeated cursor stops the paging before any totals: both full
  // pages end at bill b99, and the error appears although 200 records are also short of 300.
  const Case cases[] = {
      {"scale does not matter",
       okx_order("o1", "2.00"),
       {page({okx_fill("1"), okx_fill("2")})},
       "1 o1 BTC-USDT-SWAP 1@10 -0.1 USDT 1000 buy cid=cid1 | 2 o1 BTC-USDT-SWAP 1@10 -0.1 USDT 1000 buy "
       "cid=cid1"},
      {"nothing filled", okx_order("o1", "0"), {page({})}, ""},
      {"empty page for a filled order",
       okx_order("o1", "1"),
       {page({})},
       "error: fill quantity does not reconcile to order details; history may be incomplete or advancing"},
      {"short of the filled quantity",
       okx_order("o1", "3"),
       {page({okx_fill("1"), okx_fill("2")})},
       "error: fill quantity does not reconcile to order details; history may be incomplete or advancing"},
      {"another order",
       okx_order("o1", "2"),
       {page({okx_fill("1"), okx_fill("2", "o2")})},
       "error: exchange returned fills outside requested order or invalid quantity"},
      {"the other side",
       okx_order("o1", "2"),
       {page({okx_fill("1"), okx_fill("2", "o1", "1", "sell")})},
       "error: exchange returned fills outside requested order or invalid quantity"},
      {"zero quantity",
       okx_order("o1", "1"),
       {page({okx_fill("1"), okx_fill("2", "o1", "0")})},
       "error: exchange returned fills outside requested order or invalid quantity"},
      {"repeated trade ID",
       okx_order("o1", "2"),
       {page({okx_fill("1"), okx_fill("1")})},
       "error: duplicate fill IDs"},
      {"totals win over repeats",
       okx_order("o1", "3"),
       {page({okx_fill("1"), okx_fill("1")})},
       "error: fill quantity does not reconcile to order details; history may be incomplete or advancing"},
      {"failure on the second page",
       okx_order("o1", "101"),
       {okx_page(0, 100), json{{"code", "50011"}}},
       "error: OKX rejected request (code 50011)"},
      {"unreadable record",
       okx_order("o1", "1"),
       {page({{{"tradeId", "1"}}})},
       "error: missing exchange field side"},
      {"repeated full-page cursor",
       okx_order("o1", "300"),
       {okx_page(0, 100), okx_page(0, 100)},
       "error: repeated fill pagination cursor"},
  };
  for (const Case& c : cases) {
    // A new reader for each case keeps queued answers and recorded targets from carrying over into
    // the next one.
    const VenueReader reader(Exchange::Okx);
    reader.answer(c.order);
    for (const json& answer : c.pages) reader.answer(answer);
    EXPECT_EQ(fetch(reader, AssetType::Futures, "o1", std::nullopt), c.expected) << c.name;
  }
}

// The order is filled by 1000, which the first ten pages already cover, but full pages keep the
// paging going: reaching the total does not end it. Only a short page or the bound does so here.
TEST(OrderFills, HundredFullPagesAreTheBound) {
  const VenueReader reader(Exchange::Okx);
  reader.answer(okx_order("o1", "1000"));
  // Page starts of 0, 100, 200 and so on give each page its own last bill, b99, b199 up to b9999,
  // so the repeated-cursor check cannot fire before the page bound.
  for (int page = 0; page < 100; ++page) reader.answer(okx_page(page * 100, 100));
  EXPECT_EQ(fetch(reader, AssetType::Futures, "o1", std::nullopt),
            "error: fill pagination exceeded safe bound; no partial fill result returned");
  EXPECT_EQ(reader.targets().size(), 101U);  // the status and exactly 100 fill pages
}

// IDs are JSON numbers that rise by one from first_id. The side is given only by the buyer flag,
// and false is read as "sell".
json binance_page(int first_id, int count) {
  json rows = json::array();
  for (int i = 0; i < count; ++i) {
    rows.push_back({{"id", first_id + i},
                    {"orderId", 7},
                    {"symbol", "BTCUSDT"},
                    {"qty", "1"},
                    {"price", "5"},
                    {"commission", "0.01"},
                    {"commissionAsset", "USDT"},
                    {"time", 1},
                    {"buyer", false}});
  }
  return rows;
}

TEST(OrderFills, BinanceContinuesFromTheNextId) {
  // The record serves both the futures and the spot fetch below. Its average price and its quote
  // total agree, since 5005 / 1001 = 5, so it does not matter which of them the asset type reads.
  const json order = {{"origQty", "2000"},
                      {"executedQty", "1001"},
                      {"avgPrice", "5"},
                      {"side", "SELL"},
                      {"status", "FILLED"},
                      {"orderId", 7},
                      {"cummulativeQuoteQty", "5005"},
                      {"symbol", "BTCUSDT"}};
  const VenueReader reader(Exchange::Binance);
  reader.answer(order);
  // A thousand IDs from -958 end at 41, so the next request must start from 41 + 1 = 42. The
  // single record of the second page brings the sum to the executed 1001.
  reader.answer(binance_page(-958, 1000));
  reader.answer(binance_page(42, 1));
  // The first 40 characters hold the first fill and the start of the second, -957, which is enough
  // to tell a list of 1001 fills from an error.
  EXPECT_EQ(fetch(reader, AssetType::Futures, "7", std::nullopt).substr(0, 40),
            "-958 7 BTCUSDT 1@5 0.01 USDT 1 sell | -9");
  EXPECT_EQ(reader.targets().back(), "/fapi/v1/userTrades?symbol=BTCUSDT&orderId=7&limit=1000&fromId=42");

  const VenueReader repeated(Exchange::Binance);
  repeated.answer(order);
  repeated.answer(binance_page(-958, 1000));
  // The second page ends at 41 like the first and would lead to fromId=42 again. The fetch fails
  // there instead of asking for the same records until the page bound.
  repeated.answer(binance_page(-958, 1000));
  EXPECT_EQ(fetch(repeated, AssetType::Spot, "7", std::nullopt), "error: repeated Binance fill cursor");
  ASSERT_EQ(repeated.targets().size(), 3U);
  // Spot uses another path, and the first page of fills is asked for without a fromId.
  EXPECT_EQ(repeated.targets()[1], "/api/v3/myTrades?symbol=BTCUSDT&orderId=7&limit=1000");
}

// Futures rows have no side and no fee currency: the sign of size gives the side, so -1 is a sell
// of 1, and the fee is reported in USDT. Spot rows state both. The create_time of 1 is in seconds
// and shows up as 1000 in the fill text.
json gate_page(bool futures, int first, int count) {
  json rows = json::array();
  for (int i = first; i < first + count; ++i) {
    json row = {{"id", i}, {"order_id", "g1"}, {"price", "5"}, {"fee", "0"}, {"create_time", 1}};
    if (futures) {
      row.update({{"contract", "BTC_USDT"}, {"size", -1}});
    } else {
      row.update(
          {{"currency_pair", "BTC_USDT"}, {"amount", "1"}, {"side", "sell"}, {"fee_currency", "USDT"}});
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(OrderFills, GateFuturesOffsetsAndSpotPages) {
  for (const bool futures : {true, false}) {
    const VenueReader reader(Exchange::Gate);
    // Both records describe 205 filled. Futures derive it from the sizes without their sign, 300 -
    // 95, while spot reads filled_amount. The pages below add up to it as 100 + 100 + 5.
    reader.answer(futures ? json{{"size", -300},
                                 {"left", -95},
                                 {"fill_price", "5"},
                                 {"status", "open"},
                                 {"id", "g1"},
                                 {"contract", "BTC_USDT"}}
                          : json{{"amount", "300"},
                                 {"filled_amount", "205"},
                                 {"avg_deal_price", "5"},
                                 {"side", "sell"},
                                 {"status", "open"},
                                 {"id", "g1"},
                                 {"currency_pair", "BTC_USDT"}});
    reader.answer(gate_page(futures, 0, 100));
    reader.answer(gate_page(futures, 100, 100));
    reader.answer(gate_page(futures, 200, 5));
    const AssetType asset_type = futures ? AssetType::Futures : AssetType::Spot;
    // The 30 characters stop just before the side, and up to there the futures and the spot text
    // are the same.
    EXPECT_EQ(fetch(reader, asset_type, "g1", std::nullopt).substr(0, 30), "0 g1 BTC_USDT 1@5 0 USDT 1000 ");
    // The two markets count differently for the same third page: futures send the number of
    // records already read, 200, and spot sends the page number, which starts at 1.
    EXPECT_EQ(reader.targets().back(),
              futures ? "/api/v4/futures/usdt/my_trades?contract=BTC_USDT&order=g1&limit=100&offset=200"
                      : "/api/v4/spot/my_trades?currency_pair=BTC_USDT&order_id=g1&limit=100&page=3");
  }
}

// A null cursor leaves nextPageCursor out of the result, while an empty string is sent as an empty
// field. The records name no fee currency.
json bybit_page(const std::vector<std::string>& trades, const json& cursor, const char* symbol = "BTCUSDT") {
  json list = json::array();
  for (const std::string& trade : trades) {
    list.push_back({{"execId", trade},
                    {"orderId", "b1"},
                    {"symbol", symbol},
                    {"execQty", "1"},
                    {"execPrice", "5"},
                    {"execFee", "0.01"},
                    {"execTime", "9"},
                    {"side", "Buy"}});
  }
  json result = {{"list", list}};
  if (!cursor.is_null()) result["nextPageCursor"] = cursor;
  return {{"retCode", 0}, {"result", result}};
}

json bybit_order(const std::string& filled) {
  return {{"retCode", 0},
          {"result",
           {{"list",
             {{{"qty", "9"},
               {"cumExecQty", filled},
               {"avgPrice", "5"},
               {"side", "Buy"},
               {"orderStatus", "Filled"},
               {"orderId", "b1"},
               {"orderLinkId", "link"},
               {"symbol", "BTCUSDT"}}}}}}};
}

TEST(OrderFills, BybitCursorsAndOneRulesReadPerSymbol) {
  int rules_reads = 0;
  // Supplies USDT as the quote currency, which the expected texts show as the fee currency that
  // the records lack. The counter shows that three fills on two pages need a single read, because
  // the rules are kept for the length of one fetch.
  const InstrumentRulesReader rules = [&](std::string_view, AssetType) -> Result<InstrumentRules> {
    ++rules_reads;
    InstrumentRules read;
    read.quote_currency = "USDT";
    return read;
  };
  const VenueReader reader(Exchange::Bybit);
  reader.answer(bybit_order("3"));
  // Two records are far below the limit of 100, yet the paging goes on: on Bybit the cursor
  // decides. The empty cursor of the next page ends it.
  reader.answer(bybit_page({"e1", "e2"}, "abc"));
  reader.answer(bybit_page({"e3"}, ""));
  EXPECT_EQ(fetch(reader, AssetType::Futures, "b1", std::nullopt, rules),
            "e1 b1 BTCUSDT 1@5 0.01 USDT 9 buy cid=link | e2 b1 BTCUSDT 1@5 0.01 USDT 9 buy cid=link | e3 b1 "
            "BTCUSDT "
            "1@5 0.01 USDT 9 buy cid=link");
  EXPECT_EQ(rules_reads, 1);
  EXPECT_EQ(reader.targets().back(),
            "/v5/execution/list?category=linear&symbol=BTCUSDT&orderId=b1&limit=100&cursor=abc");

  const VenueReader repeated(Exchange::Bybit);
  repeated.answer(bybit_order("3"));
  repeated.answer(bybit_page({"e1"}, "abc"));
  // Returns the cursor that was just used to request this page. The fetch reports that before it
  // compares the sum, which is also short with 2 of 3.
  repeated.answer(bybit_page({"e2"}, "abc"));
  EXPECT_EQ(fetch(repeated, AssetType::Futures, "b1", std::nullopt, rules),
            "error: repeated fill pagination cursor");
  EXPECT_EQ(rules_reads, 2);  // a new fetch has a new cache
}

TEST(OrderFills, BitgetShortPageEndsDespiteACursor) {
  // Fees come as a list of entries with their own coin, not as a single field. The cursor is
  // passed as json because the venue's answer may hold a number or a string, and both forms are
  // used below.
  const auto page = [](int first, int count, const json& cursor) {
    json list = json::array();
    for (int i = first; i < first + count; ++i) {
      list.push_back({{"execId", std::to_string(i)},
                      {"orderId", "g1"},
                      {"symbol", "BTCUSDT"},
                      {"execQty", "1"},
                      {"execPrice", "5"},
                      {"createdTime", "3"},
                      {"side", "sell"},
                      {"feeDetail", {{{"fee", "-0.01"}, {"feeCoin", "USDT"}}}}});
    }
    return json{{"code", "00000"}, {"data", {{"list", list}, {"cursor", cursor}}}};
  };
  const VenueReader reader(Exchange::Bitget);
  reader.answer({{"code", "00000"},
                 {"data",
                  {{"qty", "500"},
                   {"cumExecQty", "199"},
                   {"avgPrice", "5"},
                   {"side", "sell"},
                   {"orderStatus", "partially_filled"},
                   {"orderId", "g1"},
                   {"symbol", "BTCUSDT"}}}});
  // A full page with the numeric cursor 7 leads to cursor=7 in the next request. The page after it
  // has 99 records and ends the paging, so cursor 8 is never sent. Together they give the filled
  // 199.
  reader.answer(page(0, 100, 7));
  reader.answer(page(100, 99, "8"));
  const Result<std::vector<ExchangeFill>> fills =
      fetch_order_fills(reader.adapter, {}, "BTCUSDT", AssetType::Futures, "g1", std::nullopt);
  ASSERT_TRUE(fills) << fills.error().to_string();
  EXPECT_EQ(fills->size(), 199U);
  EXPECT_EQ(reader.targets().back(),
            "/api/v3/trade/fills?category=USDT-FUTURES&orderId=g1&limit=100&cursor=7");
  EXPECT_EQ(reader.targets().size(), 3U);
}

json okx_strategy(const std::string& state, const json& children) {
  return {{"code", "0"},
          {"data",
           {{{"algoId", "123"},
             {"algoClOrdId", "cid9"},
             {"instId", "BTC-USDT-SWAP"},
             {"sz", "1000"},
             {"state", state},
             {"side", "buy"},
             {"ordIdList", children}}}}};
}

TEST(OrderFills, StrategyFillsAreTheChildrensInOrder) {
  const VenueReader reader(Exchange::Okx);
  // The answers follow the request order: the strategy, the status of each child, then for each
  // child its status again and its fills. That makes 1 + 2 + 2 * 2 = 7 requests.
  reader.answer(okx_strategy("effective", {"c1", "c2"}));
  reader.answer(okx_order("c1", "1"));
  reader.answer(okx_order("c2", "2"));
  reader.answer(okx_order("c1", "1"));
  reader.answer(json{{"code", "0"}, {"data", {okx_fill("t1", "c1")}}});
  reader.answer(okx_order("c2", "2"));
  // Trade t1 occurs under both children and both fills are kept, because repeated IDs are looked
  // for within one child order only. The texts carry the strategy's client ID cid9 instead of the
  // children's cid1.
  reader.answer(json{{"code", "0"}, {"data", {okx_fill("t1", "c2"), okx_fill("t2", "c2")}}});
  EXPECT_EQ(
      fetch(reader, AssetType::Futures, "algo:123", "cid9"),
      "t1 c1 BTC-USDT-SWAP 1@10 -0.1 USDT 1000 buy cid=cid9 | t1 c2 BTC-USDT-SWAP 1@10 -0.1 USDT 1000 buy "
      "cid=cid9 | t2 c2 BTC-USDT-SWAP 1@10 -0.1 USDT 1000 buy cid=cid9");
  EXPECT_EQ(reader.targets().size(), 7U);

  const VenueReader waiting(Exchange::Okx);
  // A strategy without children has no fills yet. That is an empty success, and no request follows
  // the strategy lookup.
  waiting.answer(okx_strategy("live", json::array()));
  EXPECT_EQ(fetch(waiting, AssetType::Futures, "algo:123", std::nullopt), "");
  EXPECT_EQ(waiting.targets().size(), 1U);

  // A child whose own fills are complete but fall short of what the status lookup saw.
  const VenueReader advancing(Exchange::Okx);
  advancing.answer(okx_strategy("effective", {"c1"}));
  advancing.answer(okx_order("c1", "2"));
  // This second status says 1 filled, which the single fill matches, so the child passes its own
  // check. The strategy still fails, as the earlier status counted 2.
  advancing.answer(okx_order("c1", "1"));
  advancing.answer(json{{"code", "0"}, {"data", {okx_fill("t1", "c1")}}});
  EXPECT_EQ(fetch(advancing, AssetType::Futures, "algo:123", std::nullopt),
            "error: strategy fills do not match child order quantities");
}

}  // namespace
}  // namespace duru::trader

// Strategy order lookups through a recording client: the request per venue, the searches with their bounds,
// and the child checks that replace the strategy's totals.
#include "exchanges/reconciliation/strategy_order_lookup.hpp"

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

// Runs find_strategy_order against scripted venue answers and compares the record or error it
// returns as one line of text. Answers are queued in the order the lookup will ask for them, and
// the request targets are read back afterwards to show which pages and orders were fetched. The
// lookup gets the strategy first, by ID or by paging through lists, and then its child orders,
// whose fills and states decide the reported totals. The JSON builders give one valid record per
// venue, from which the cases change single fields.
std::string find(const VenueReader& reader, AssetType asset_type, const Id& id, const Id& client_id) {
  return outcome_text(find_strategy_order(reader.adapter, "BTC/USDT", asset_type, id, client_id),
                      status_text);
}

// A null children value leaves ordIdList out altogether, while an empty array sends the list with
// nothing in it.
json okx_strategy(const std::string& state, const json& children, const std::string& size = "1") {
  json record = {{"algoId", "123"}, {"algoClOrdId", "cid1"}, {"instId", "BTC-USDT-SWAP"}, {"sz", size},
                 {"state", state},  {"side", "sell"},        {"posSide", "long"}};
  if (!children.is_null()) record["ordIdList"] = children;
  return {{"code", "0"}, {"data", json::array({record})}};
}

// The defaults describe a closing child: it sells, as the strategy does, and is reduce-only.
json okx_child(const std::string& id, const std::string& filled, const std::string& price,
               const std::string& state, const json& changes = json::object()) {
  json record = {{"ordId", id},    {"sz", "1"},      {"accFillSz", filled},       {"avgPx", price},
                 {"state", state}, {"side", "sell"}, {"instId", "BTC-USDT-SWAP"}, {"reduceOnly", "true"}};
  // Merged last, so a key in changes replaces the default of the same name: {"side": "buy"} turns
  // the selling child into a buying one.
  record.update(changes);
  return {{"code", "0"}, {"data", json::array({record})}};
}

// The algo: prefix is stripped however often it occurs, so all three forms ask for algoId=123, and
// the result carries it exactly once. The action is close because the strategy sells on a long
// position. With no child yet, the filled quantity is 0 and the average price is absent.
TEST(StrategyOrderLookup, AnyPrefixFormAsksTheSameOkxRequest) {
  for (const char* id : {"algo:123", "algo:algo:123", "123"}) {
    const VenueReader reader(Exchange::Okx);
    reader.answer(okx_strategy("live", json::array()));
    EXPECT_EQ(find(reader, AssetType::Futures, id, std::nullopt),
              "algo:123 BTC-USDT-SWAP live cid1 1 0 - sell close - long")
        << id;
    EXPECT_EQ(reader.targets(), std::vector<std::string>{"/api/v5/trade/order-algo?algoId=123"}) << id;
  }
  // Both combinations are refused before a request is made, which is why no answer is queued and
  // the targets stay empty.
  for (const Exchange exchange : {Exchange::Okx, Exchange::Bybit}) {
    const VenueReader reader(exchange);
    EXPECT_EQ(
        find(reader, exchange == Exchange::Okx ? AssetType::Spot : AssetType::Futures, "1", std::nullopt),
        exchange == Exchange::Okx ? "error: spot protection reconciliation unsupported"
                                  : "error: Bybit conditional orders use the regular order namespace");
    EXPECT_TRUE(reader.targets().empty());
  }
}

// The average is weighted by quantity: 0.4 at 100 and 0.6 at 110 give 40 + 66 = 106 over 1.0.
// Quantity alone does not make the order filled: the same fills with one child still
// partially_filled report partially_filled. A strategy canceled after 0.5 of 1 is reported as
// expired with its partial fill, but one that expired by itself at 0.5 is an error, because the
// rest of the position has lost its protection.
TEST(StrategyOrderLookup, ChildrenDecideTotalsAndStatus) {
  struct Case {
    const char* name;
    json strategy;
    // Answers to the child requests, in the order of the strategy's child IDs.
    std::vector<json> children;
    std::string expected;
    // One request for the strategy plus one for each child actually fetched. The count shows where
    // a failure stops: a repeated c1 is refused after its first fetch, giving 2, while a malformed
    // child ID is refused before any fetch, giving 1. Two children of 0.6 are both fetched before
    // their sum of 1.2 is found to exceed 1.
    std::size_t requests;
  };
  const std::string attention =
      "OKX native protection is expired with incomplete execution (order algo:123, client ID "
      "Some(\"cid1\")); "
      "protection requires attention, no automatic renewal";
  const Case cases[] = {
      {"all filled",
       okx_strategy("effective", {"c1", "c2"}),
       {okx_child("c1", "0.4", "100", "filled"), okx_child("c2", "0.6", "110", "filled")},
       "algo:123 BTC-USDT-SWAP filled cid1 1 1.0 106 sell close - long c1 c2",
       3},
      {"one partly filled",
       okx_strategy("effective", {"c1", "c2"}),
       {okx_child("c1", "0.4", "100", "filled"), okx_child("c2", "0.6", "110", "partially_filled")},
       "algo:123 BTC-USDT-SWAP partially_filled cid1 1 1.0 106 sell close - long c1 c2",
       3},
      {"no fills",
       okx_strategy("effective", {"c1"}),
       {okx_child("c1", "0", "", "live")},
       "algo:123 BTC-USDT-SWAP triggered cid1 1 0 - sell close - long c1",
       2},
      {"cancelled short",
       okx_strategy("canceled", json::array({"c1"})),
       {okx_child("c1", "0.5", "100", "filled")},
       "algo:123 BTC-USDT-SWAP expired cid1 1 0.5 100 sell close - long c1",
       2},
      {"expired short",
       okx_strategy("expired", json::array({"c1"})),
       {okx_child("c1", "0.5", "100", "filled")},
       "error: " + attention,
       2},
      {"ordId when the list is empty",
       [] {
         // Here the child is named by ordId beside an empty list, a field the builder does not
         // set, so it is added afterwards.
         json strategy = okx_strategy("effective", json::array());
         strategy["data"][0]["ordId"] = "456";
         return strategy;
       }(),
       {okx_child("456", "1", "99", "filled")},
       "algo:123 BTC-USDT-SWAP filled cid1 1 1 99 sell close - long 456",
       2},
      {"repeated child",
       okx_strategy("effective", {"c1", "c1"}),
       {okx_child("c1", "0.5", "100", "filled")},
       "error: duplicate strategy child order ID",
       2},
      {"child ID with a colon",
       okx_strategy("effective", {"c:1"}),
       {},
       "error: invalid child exchange order ID",
       1},
      {"child list element not text",
       okx_strategy("effective", {456}),
       {},
       "error: invalid child order ID",
       1},
      {"empty and zero IDs are dropped",
       okx_strategy("live", {"", "0"}),
       {},
       "algo:123 BTC-USDT-SWAP live cid1 1 0 - sell close - long",
       1},
      {"children overfill",
       okx_strategy("effective", {"c1", "c2"}),
       {okx_child("c1", "0.6", "100", "filled"), okx_child("c2", "0.6", "100", "filled")},
       "error: strategy child fills exceed strategy quantity",
       3},
      {"child of the other side",
       okx_strategy("effective", {"c1"}),
       {okx_child("c1", "0.5", "100", "filled", {{"side", "buy"}})},
       "error: strategy child symbol or side mismatch",
       2},
      {"child that does not close",
       okx_strategy("effective", {"c1"}),
       {okx_child("c1", "0.5", "100", "filled", {{"reduceOnly", false}, {"posSide", "net"}})},
       "error: child order is not a verified close",
       2},
  };
  for (const Case& c : cases) {
    const VenueReader reader(Exchange::Okx);
    reader.answer(c.strategy);
    // The children follow the strategy because their IDs are known only once its answer has been
    // read.
    for (const json& child : c.children) reader.answer(child);
    EXPECT_EQ(find(reader, AssetType::Futures, "algo:123", "cid1"), c.expected) << c.name;
    EXPECT_EQ(reader.targets().size(), c.requests) << c.name;
    // A case with one request has no second target to index.
    if (c.requests > 1) {
      EXPECT_TRUE(reader.targets()[1].starts_with("/api/v5/trade/order?instId=BTC-USDT-SWAP&ordId="))
          << c.name;
    }
  }
}

// A Binance strategy names its child in one field, actualOrderId, so a lookup takes at most two
// requests here.
TEST(StrategyOrderLookup, BinanceChildIsTheActualOrder) {
  // The empty actualOrderId means that nothing was triggered yet. The strategy is then reported
  // with its own status NEW and zero fills, after a single request.
  const json waiting = {{"algoId", 5},         {"clientAlgoId", "x-TOLVAR000a"},
                        {"symbol", "BTCUSDT"}, {"quantity", "1"},
                        {"algoStatus", "NEW"}, {"side", "BUY"},
                        {"actualOrderId", ""}, {"positionSide", "SHORT"}};
  {
    const VenueReader reader(Exchange::Binance);
    reader.answer(waiting);
    EXPECT_EQ(find(reader, AssetType::Futures, "algo:5", std::nullopt),
              "algo:5 BTCUSDT NEW x-TOLVAR000a 1 0 - buy close - short");
    EXPECT_EQ(reader.targets(), std::vector<std::string>{"/fapi/v1/algoOrder?algoId=5"});
  }
  {
    const VenueReader reader(Exchange::Binance);
    json finished = waiting;
    finished["algoStatus"] = "FINISHED";
    // With the field missing there is no child to prove an execution, so FINISHED must become an
    // error and not a filled order.
    finished.erase("actualOrderId");
    reader.answer(finished);
    EXPECT_EQ(find(reader, AssetType::Futures, "algo:5", "x-TOLVAR000a"),
              "error: Binance native protection is FINISHED without a verified child execution (order "
              "algo:5, client "
              "ID Some(\"x-TOLVAR000a\")); protection requires attention, no automatic renewal");
  }
  {
    const VenueReader reader(Exchange::Binance);
    json finished = waiting;
    finished["algoStatus"] = "FINISHED";
    // The ID comes as a number here and as text when empty; both forms are read. Once the child is
    // fetched, its FILLED state decides the status, and the output shows filled in place of
    // FINISHED.
    finished["actualOrderId"] = 88;
    reader.answer(finished);
    reader.answer({{"origQty", "1"},
                   {"executedQty", "1"},
                   {"avgPrice", "50"},
                   {"side", "BUY"},
                   {"status", "FILLED"},
                   {"orderId", 88},
                   {"symbol", "BTCUSDT"},
                   {"positionSide", "SHORT"}});
    EXPECT_EQ(find(reader, AssetType::Futures, "algo:5", "x-TOLVAR000a"),
              "algo:5 BTCUSDT filled x-TOLVAR000a 1 1 50 buy close - short 88");
    EXPECT_EQ(reader.targets().back(), "/fapi/v1/order?symbol=BTCUSDT&orderId=88");
  }
}

// The contract's signed size carries both side and quantity: -2 is a sale of 2. The client ID sits
// in initial.text, which is what a search by client ID has to compare.
json gate_entry(const std::string& text, int id = 1) {
  return {{"id", id},
          {"status", "open"},
          {"initial", {{"contract", "BTC_USDT"}, {"size", -2}, {"text", text}, {"reduce_only", true}}}};
}

TEST(StrategyOrderLookup, GateSearchesOpenThenFinishedByClientId) {
  const VenueReader search(Exchange::Gate);
  // A full page of 100 means more may follow, so the next request uses offset 100. The page of 40
  // ends the open list, and the finished list starts again from offset 0.
  search.answer(json(std::vector<json>(100, gate_entry("t-other"))));
  search.answer(json(std::vector<json>(40, gate_entry("t-other"))));
  // The first entry has no initial object, hence no client ID to compare. It must be passed over
  // without failing the search, since the wanted entry comes after it.
  json finished = json::array({json{{"id", 2}, {"status", "open"}}, gate_entry("t-mine", 9)});
  search.answer(finished);
  EXPECT_EQ(find(search, AssetType::Futures, std::nullopt, "t-mine"),
            "algo:9 BTC_USDT open t-mine 2 0 - sell close true -");
  const std::string base = "/api/v4/futures/usdt/price_orders?status=";
  EXPECT_EQ(search.targets(),
            (std::vector<std::string>{base + "open&contract=BTC_USDT&limit=100&offset=0",
                                      base + "open&contract=BTC_USDT&limit=100&offset=100",
                                      base + "finished&contract=BTC_USDT&limit=100&offset=0"}));

  // Two empty pages, one per status, are needed before the ID may be called not found.
  const VenueReader missing(Exchange::Gate);
  missing.answer(json::array());
  missing.answer(json::array());
  EXPECT_EQ(find(missing, AssetType::Futures, std::nullopt, "t-mine"),
            "error: protection client ID not found in retained native history");

  // Every page is full and none matches, so only the page bound can end the search. The hundredth
  // request has offset 99 * 100 = 9900, and the finished list is never reached. The result is an
  // error of its own and not a "not found", because the history was not read to its end.
  const VenueReader endless(Exchange::Gate);
  for (int page = 0; page < 100; ++page) endless.answer(json(std::vector<json>(100, gate_entry("t-other"))));
  EXPECT_EQ(find(endless, AssetType::Futures, std::nullopt, "t-mine"),
            "error: strategy client-ID lookup exceeded pagination bound");
  EXPECT_EQ(endless.targets().size(), 100U);
  EXPECT_EQ(endless.targets().back(), base + "open&contract=BTC_USDT&limit=100&offset=9900");

  const VenueReader by_id(Exchange::Gate);
  // No answer is queued yet, and the single target checked at the end shows that this call sent
  // nothing.
  EXPECT_EQ(find(by_id, AssetType::Futures, std::nullopt, std::nullopt),
            "error: strategy client ID required");
  by_id.answer(gate_entry("t-mine", 9));
  EXPECT_EQ(find(by_id, AssetType::Futures, "algo:9", std::nullopt),
            "algo:9 BTC_USDT open t-mine 2 0 - sell close true -");
  EXPECT_EQ(by_id.targets(), std::vector<std::string>{"/api/v4/futures/usdt/price_orders/9"});
}

// A null cursor leaves the key out, which is how a last page looks. A number is passed through as
// a number, to check that it becomes text in the query.
json bitget_data(const json& list, const json& cursor = nullptr) {
  json data = {{"list", list}};
  if (!cursor.is_null()) data["cursor"] = cursor;
  return {{"code", "00000"}, {"data", data}};
}

// Changes are merged over the defaults, so a case can replace a field or set it to null.
json bitget_strategy(const std::string& status, const json& changes = json::object()) {
  json record = {{"orderId", "s1"},  {"clientOid", "cid"}, {"symbol", "BTCUSDT"}, {"qty", "1"},
                 {"status", status}, {"side", "sell"},     {"posSide", "long"}};
  record.update(changes);
  return record;
}

// The search goes from the open strategies to the history pages, and then to the sub-orders of a
// strategy that has been triggered. It stops at the first list that holds the strategy.
TEST(StrategyOrderLookup, BitgetSearchesOpenHistoryAndSubOrders) {
  const std::string open_target = "/api/v3/trade/unfilled-strategy-orders?category=USDT-FUTURES&type=tpsl";
  const std::string history_target =
      "/api/v3/trade/history-strategy-orders?category=USDT-FUTURES&type=tpsl&limit=100";
  {
    const VenueReader reader(Exchange::Bitget);
    // The records stand directly in data here, not in data.list as in the other answers, so both
    // shapes must be read.
    reader.answer({{"code", "00000"}, {"data", json::array({bitget_strategy("live")})}});
    EXPECT_EQ(find(reader, AssetType::Futures, "algo:s1", "cid"),
              "algo:s1 BTCUSDT live cid 1 0 - sell close - long");
    EXPECT_EQ(reader.targets(), std::vector<std::string>{open_target});
  }
  // Neither of its IDs matches the wanted ones, so it fills pages without being found. A page of
  // 100 equals the requested limit and counts as full.
  const json unrelated = bitget_strategy("live", {{"orderId", "x"}, {"clientOid", "y"}});
  const std::vector<json> full(100, unrelated);
  struct Case {
    const char* name;
    // The open list comes first, then history pages or sub-orders, then the child order itself.
    std::vector<json> answers;
    std::string expected;
    std::size_t requests;
  };
  // A short page without a cursor ends the history, but a full one without a cursor is an error,
  // since records may be left unread. A cursor seen before is an error too, as following it would
  // repeat the same page. When the strategy has no side, it comes from the sub-orders or from the
  // position: short closes with buy, while net gives no direction and fails.
  const Case cases[] = {
      {"short page ends the history",
       {bitget_data(json::array()), bitget_data(std::vector<json>(37, unrelated))},
       "error: strategy not found in retained history",
       2},
      {"full page without cursor",
       {bitget_data(json::array()), bitget_data(full)},
       "error: full strategy history page without cursor",
       2},
      {"repeated cursor",
       {bitget_data(json::array()), bitget_data(full, "c1"), bitget_data(full, "c1")},
       "error: repeated strategy history cursor",
       3},
      {"history without list",
       {bitget_data(json::array()), {{"code", "00000"}, {"data", json::object()}}},
       "error: strategy history data.list unavailable",
       2},
      {"found on the second history page, children supply the side",
       {bitget_data(json::array()),
        bitget_data(full, 17),
        bitget_data({unrelated, bitget_strategy("executed", {{"side", nullptr}})}),
        bitget_data(json::array({{{"symbol", "BTCUSDT"}, {"subOrderId", "k1"}, {"side", "buy"}}})),
        {{"code", "00000"},
         {"data",
          {{"qty", "1"},
           {"cumExecQty", "1"},
           {"avgPrice", "5"},
           {"side", "buy"},
           {"orderStatus", "filled"},
           {"orderId", "k1"},
           {"symbol", "BTCUSDT"},
           {"tradeSide", "close"}}}}},
       "algo:s1 BTCUSDT filled cid 1 1 5 buy open - long k1",
       5},
      {"close direction from the position side",
       {bitget_data(json::array()),
        bitget_data(json::array({bitget_strategy("live", {{"side", ""}, {"posSide", "short"}})}))},
       "algo:s1 BTCUSDT live cid 1 0 - buy close - short",
       2},
      {"no close direction",
       {bitget_data(json::array()),
        bitget_data(json::array({bitget_strategy("live", {{"side", nullptr}, {"posSide", "net"}})}))},
       "error: strategy close direction unavailable",
       2},
      {"another instrument",
       {bitget_data(json::array({bitget_strategy("live", {{"symbol", "ETHUSDT"}})}))},
       "error: strategy symbol mismatch",
       1},
      {"sub-order of another instrument",
       {bitget_data(json::array({bitget_strategy("executed")})),
        bitget_data(json::array({{{"symbol", "ETHUSDT"}, {"subOrderId", "k1"}, {"side", "buy"}}}))},
       "error: strategy child symbol mismatch",
       2},
      {"repeated sub-order cursor",
       {bitget_data(json::array({bitget_strategy("executed")})),
        bitget_data(std::vector<json>(100, {{"symbol", "BTCUSDT"}, {"subOrderId", "k"}, {"side", "sell"}}),
                    "z"),
        bitget_data(std::vector<json>(100, {{"symbol", "BTCUSDT"}, {"subOrderId", "k"}, {"side", "sell"}}),
                    "z")},
       "error: repeated strategy child cursor",
       3},
  };
  for (const Case& c : cases) {
    const VenueReader reader(Exchange::Bitget);
    for (const json& answer : c.answers) reader.answer(answer);
    EXPECT_EQ(find(reader, AssetType::Futures, "algo:s1", "cid"), c.expected) << c.name;
    const std::vector<std::string> targets = reader.targets();
    EXPECT_EQ(targets.size(), c.requests) << c.name;
    // Only an empty open list leads to the history. If the strategy was in the open list, the
    // second request asks for its sub-orders and has another target.
    if (targets.size() > 1 && c.answers.size() > 1 && c.answers[0] == bitget_data(json::array())) {
      EXPECT_EQ(targets[1], history_target) << c.name;
    }
  }
  const VenueReader endless(Exchange::Bitget);
  endless.answer(bitget_data(json::array()));
  // Each page has a new cursor, 0 to 99, so the repeated-cursor check stays quiet and the page
  // bound is what ends the search. It also shows that a short page with a cursor does not end the
  // history. One open request and 100 history pages make 101.
  for (int page = 0; page < 100; ++page) endless.answer(bitget_data(json::array({unrelated}), page));
  EXPECT_EQ(find(endless, AssetType::Futures, "algo:s1", "cid"),
            "error: strategy history pagination exceeded bound");
  EXPECT_EQ(endless.targets().size(), 101U);

  const VenueReader paged(Exchange::Bitget);
  paged.answer(bitget_data(json::array()));
  // The number 17 must return as cursor=17 in the next request, added to the otherwise unchanged
  // history target. The empty page after it has no cursor and ends the search.
  paged.answer(bitget_data(full, 17));
  paged.answer(bitget_data(json::array()));
  EXPECT_EQ(find(paged, AssetType::Futures, "algo:s1", "cid"),
            "error: strategy not found in retained history");
  EXPECT_EQ(paged.targets().back(), history_target + "&cursor=17");
}

}  // namespace
}  // namespace duru::trader

// Open orders through a recording client: each venue's requests and paging, the reading of one row, and the
// failures that leave no list.
#include "exchanges/accounts/open_orders.hpp"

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

// "id cid sym type kind side price trigger qty/filled status market pos created"
std::string order_text(const OpenOrder& o) {
  // Puts the fields into a fixed order so one string comparison covers a whole row. An absent
  // optional prints as "-", and the creation time sits in brackets so that an empty one still
  // shows, as "[]". Quantity and filled quantity share one column, as in "3/2".
  return o.order_id + " " + optional_text(o.client_order_id) + " " + o.symbol + " " + o.order_type + " " +
         optional_text(o.order_kind) + " " + o.side + " " + optional_text(o.price) + " " + optional_text(o.trigger_price) + " " +
         o.quantity.to_string() + "/" + o.filled_quantity.to_string() + " " + o.status + " " + o.asset_type +
         " " + optional_text(o.position_side) + " [" + o.created_at + "]";
}

// The count is printed from its own field and the rows from the vector, so a disagreement between
// the two would show in the text. An account without orders reads "OKX 0:".
std::string orders_text(const AccountOpenOrders& orders) {
  std::string text = orders.exchange + " " + std::to_string(orders.count) + ":";
  for (const OpenOrder& order : orders.orders) text += " | " + order_text(order);
  return text;
}

// Folds success and failure into one string, letting tables expect either. An empty symbol means
// no symbol filter, and an empty asset type means spot followed by futures.
std::string fetch(const VenueReader& reader, std::optional<std::string> symbol,
                  std::optional<AssetType> asset_type) {
  const Result<AccountOpenOrders> orders = fetch_open_orders(reader.adapter, symbol, asset_type);
  return orders ? orders_text(*orders) : "error: " + orders.error().to_string();
}

// Leaves out the trigger price, client order ID and position side, so these print as "-" unless a
// test adds them.
json okx_row(const std::string& id, const std::string& inst = "BTC-USDT-SWAP") {
  return {{"instId", inst}, {"ordId", id},  {"state", "live"}, {"sz", "2"}, {"accFillSz", "0"},
          {"side", "buy"},  {"px", "100"}, {"ordType", "limit"}, {"cTime", "1700000000000"}};
}

// IDs run from first to first + count - 1. Neighbouring pages therefore join without overlap when
// first advances by count, and okx_page(99, 1) after okx_page(0, 100) repeats o99 on purpose.
json okx_page(int first, int count) {
  json rows = json::array();
  for (int i = first; i < first + count; ++i) rows.push_back(okx_row("o" + std::to_string(i)));
  return {{"code", "0"}, {"data", rows}};
}

// Carries no creation time, hence the "[]" in the expected text. The side "Sell" comes out as
// "sell", while the status "New" and the type "Limit" keep their spelling.
json bybit_row(const std::string& id, const std::string& symbol = "BTCUSDT") {
  return {{"symbol", symbol}, {"orderId", id}, {"orderStatus", "New"}, {"qty", "1"},
          {"cumExecQty", "0"}, {"side", "Sell"}, {"price", "5"},       {"orderType", "Limit"}};
}

// The cursor is a json value rather than a string so that a test can pass null as well as text.
json bybit_page(std::vector<json> rows, json cursor) {
  return {{"retCode", 0}, {"result", {{"list", std::move(rows)}, {"nextPageCursor", std::move(cursor)}}}};
}

// The side and the fill are derived from signed numbers: size -3 means a sell of 3, and with -1
// left the filled part is 3 - 1 = 2, printed as "3/2". Price and fill_price differ so that a
// mix-up of the two would show. There is no type member, so the order type reads "unknown".
json gate_futures_row(const std::string& id) {
  return {{"id", id},   {"contract", "BTC_USDT"}, {"status", "open"}, {"size", -3},
          {"left", -1}, {"fill_price", "7.1"},     {"price", "7"}};
}

// Has no price member, so the price prints as "-" even though the type is limit.
json gate_spot_row(const std::string& id, const std::string& pair) {
  return {{"id", id},           {"currency_pair", pair}, {"status", "open"}, {"amount", "1"},
          {"filled_amount", "0"}, {"side", "buy"},        {"type", "limit"}};
}

// The time is a JSON number here, unlike the string in the OKX row, yet it is expected as the same
// kind of text.
json binance_row(const std::string& id, const std::string& symbol = "BTCUSDT") {
  return {{"symbol", symbol},     {"orderId", id}, {"status", "NEW"}, {"origQty", "1"},
          {"executedQty", "0"},   {"side", "BUY"}, {"type", "LIMIT"}, {"price", "10"},
          {"clientOrderId", "c-" + id}, {"time", 1700000000123}};
}

// A page of 100 rows equals the requested limit and leads to another request; the page of 99 ends
// the reading. The total is 100 + 100 + 99 = 299.
TEST(OpenOrders, OkxFullPagesContinueAfterTheLastOrderId) {
  const VenueReader reader(Exchange::Okx);
  reader.answer(okx_page(0, 100));
  reader.answer(okx_page(100, 100));
  reader.answer(okx_page(200, 99));
  const Result<AccountOpenOrders> orders = fetch_open_orders(reader.adapter, "btc/usdt", AssetType::Futures);
  ASSERT_TRUE(orders) << orders.error().to_string();
  EXPECT_EQ(orders->count, 299U);
  EXPECT_EQ(orders->exchange, "OKX");
  // The last row has ID o298, because numbering starts at o0. Checking it shows that the final,
  // short page was appended in order.
  EXPECT_EQ(order_text(orders->orders.back()),
            "o298 - BTC-USDT-SWAP limit regular buy 100 - 2/0 live swap - [1700000000000]");
  const std::string first = "/api/v5/trade/orders-pending?instType=SWAP&limit=100&instId=BTC-USDT-SWAP";
  // The continuation value is the ID of the last row received: o99 after the first page and o199
  // after the second.
  EXPECT_EQ(reader.targets(), (Targets{first, first + "&after=o99", first + "&after=o199"}));
}

// Paging follows the cursor and not the row count: one row is far below the limit of 50, yet a
// further page is requested. Both an empty string and null end a market. With no market given,
// spot is read to its end before linear starts.
TEST(OpenOrders, BybitFollowsEveryCursorUntilAnEmptyOne) {
  const VenueReader reader(Exchange::Bybit);
  reader.answer(bybit_page({bybit_row("s1")}, "c1"));
  reader.answer(bybit_page({}, ""));
  // Linear returns the same "c1" that spot used. That is no repeat, since cursors are compared
  // within one market's paging.
  reader.answer(bybit_page({bybit_row("f1")}, "c1"));
  reader.answer(bybit_page({bybit_row("f2")}, nullptr));
  EXPECT_EQ(fetch(reader, std::nullopt, std::nullopt),
            "Bybit 3: | s1 - BTCUSDT Limit regular sell 5 - 1/0 New spot - [] | f1 - BTCUSDT Limit regular sell 5 - "
            "1/0 New swap - [] | f2 - BTCUSDT Limit regular sell 5 - 1/0 New swap - []");
  EXPECT_EQ(reader.targets(),
            (Targets{"/v5/order/realtime?category=spot&openOnly=0&limit=50",
                     "/v5/order/realtime?category=spot&openOnly=0&limit=50&cursor=c1",
                     "/v5/order/realtime?category=linear&openOnly=0&limit=50&settleCoin=USDT",
                     "/v5/order/realtime?category=linear&openOnly=0&limit=50&settleCoin=USDT&cursor=c1"}));
}

// Offsets grow by the page size, 0, 100 and 200, and the page of 3 rows ends the reading.
TEST(OpenOrders, GateFuturesOffsetsByHundreds) {
  const VenueReader reader(Exchange::Gate);
  // Counts on across the pages, giving IDs 700 to 902. Restarting it per page would make the rows
  // fail as duplicates.
  int id = 700;
  for (const int count : {100, 100, 3}) {
    json rows = json::array();
    for (int i = 0; i < count; ++i) rows.push_back(gate_futures_row(std::to_string(id++)));
    reader.answer(rows);
  }
  const Result<AccountOpenOrders> orders = fetch_open_orders(reader.adapter, "BTC-USDT", AssetType::Futures);
  ASSERT_TRUE(orders) << orders.error().to_string();
  EXPECT_EQ(orders->count, 203U);
  // The row is sent without a side, so "sell" and "3/2" both come from the negative size and left
  // values.
  EXPECT_EQ(order_text(orders->orders.front()), "700 - BTC_USDT unknown regular sell 7 - 3/2 open swap - []");
  // Targets are compared as exact text, so parameter order counts: offset stands before contract
  // in the first request and after it in the later ones.
  const std::string first = "/api/v4/futures/usdt/orders?status=open&limit=100";
  EXPECT_EQ(reader.targets(), (Targets{first + "&offset=0&contract=BTC_USDT", first + "&contract=BTC_USDT&offset=100",
                                       first + "&contract=BTC_USDT&offset=200"}));
}

// Rows arrive nested in groups, and the pair filter is applied after reading. The first page holds
// 100 ETH_USDT rows and one BTC_USDT row; a second page is still requested although just one row
// is kept. Stopping on the number of kept rows would lose b2.
TEST(OpenOrders, GateSpotReadsGroupsAndDropsOtherPairs) {
  const VenueReader reader(Exchange::Gate);
  json full = json::array();
  for (int i = 0; i < 100; ++i) full.push_back(gate_spot_row("e" + std::to_string(i), "ETH_USDT"));
  reader.answer(json::array({{{"currency_pair", "ETH_USDT"}, {"orders", full}},
                             {{"currency_pair", "BTC_USDT"}, {"orders", {gate_spot_row("b1", "BTC_USDT")}}}}));
  // This group does not name its pair, so b2 can be matched only by the currency_pair in the row
  // itself.
  reader.answer(json::array({{{"orders", {gate_spot_row("b2", "BTC_USDT")}}}}));
  EXPECT_EQ(fetch(reader, "BTC/USDT", AssetType::Spot),
            "Gate.io 2: | b1 - BTC_USDT limit regular buy - - 1/0 open spot - [] | b2 - BTC_USDT limit regular "
            "buy - - 1/0 open spot - []");
  EXPECT_EQ(reader.targets(), (Targets{"/api/v4/spot/open_orders?page=1&limit=100&account=spot",
                                       "/api/v4/spot/open_orders?limit=100&account=spot&page=2"}));
}

// Here a cursor alone is not enough to continue, in contrast to Bybit. The first page has 100
// rows, equal to the limit, and k1 is followed; the second is empty, and its k2 is left unused.
TEST(OpenOrders, BitgetTurnsOnlyFullPages) {
  const VenueReader reader(Exchange::Bitget);
  json rows = json::array();
  for (int i = 0; i < 100; ++i) {
    // A row without price, type or creation time is still a readable order; leaving them out does
    // not fail the list.
    rows.push_back({{"symbol", "BTCUSDT"}, {"orderId", std::to_string(i)}, {"orderStatus", "live"}, {"qty", "1"},
                    {"cumExecQty", "0"}, {"side", "buy"}});
  }
  reader.answer({{"code", "00000"}, {"data", {{"list", rows}, {"cursor", "k1"}}}});
  reader.answer({{"code", "00000"}, {"data", {{"list", json::array()}, {"cursor", "k2"}}}});
  const Result<AccountOpenOrders> orders = fetch_open_orders(reader.adapter, std::nullopt, AssetType::Spot);
  ASSERT_TRUE(orders) << orders.error().to_string();
  EXPECT_EQ(orders->count, 100U);
  EXPECT_EQ(reader.targets(), (Targets{"/api/v3/trade/unfilled-orders?category=SPOT&limit=100",
                                       "/api/v3/trade/unfilled-orders?category=SPOT&limit=100&cursor=k1"}));
}

// The order of the queued answers decides which market receives which row, so the expected text
// fixes spot first and futures second. Both rows have ID 1 and both are kept.
TEST(OpenOrders, BinanceReadsSpotBeforeFutures) {
  const VenueReader reader(Exchange::Binance);
  reader.answer(json::array({binance_row("1")}));
  // Starts from the same row and changes three members. The positive stopPrice makes the order
  // conditional and is printed with its scale kept, as 9.50; LONG is printed in lowercase; the
  // type STOP passes through unchanged.
  json futures = binance_row("1");
  futures["positionSide"] = "LONG";
  futures["stopPrice"] = "9.50";
  futures["type"] = "STOP";
  reader.answer(json::array({futures}));
  EXPECT_EQ(fetch(reader, "BTCUSDT", std::nullopt),
            "Binance 2: | 1 c-1 BTCUSDT LIMIT regular buy 10 - 1/0 NEW spot - [1700000000123] | 1 c-1 BTCUSDT STOP "
            "conditional buy 10 9.50 1/0 NEW swap long [1700000000123]");
  EXPECT_EQ(reader.targets(), (Targets{"/api/v3/openOrders?symbol=BTCUSDT", "/fapi/v1/openOrders?symbol=BTCUSDT"}));
}

// Separates fields that may be absent from those an order cannot do without. An absent or
// unreadable order type becomes "unknown", but an absent size fails the whole list.
TEST(OpenOrders, RowFieldsAndTheirJsonForm) {
  // Returns a changed copy, so the shared base row stays intact between cases. Calls can be nested
  // to change two members, as the short leg case does.
  const auto with = [](json row, const char* key, json value) {
    return testing::with_members(std::move(row), {{key, std::move(value)}});
  };
  const json base = okx_row("o1");
  // Marks a member as removed, which is a different case from setting it to null.
  const json gone = testing::gone();
  struct Case {
    const char* name;
    json row;
    std::string expected;
  };
  // A trigger of "0", "" or null counts as no trigger and leaves the order regular; 95.5 or the
  // number 96 makes it conditional. A price of "0" likewise reads as no price. Values that cannot
  // be read as a decimal, such as "x" or true, are errors rather than absent fields.
  const Case cases[] = {
      {"zero trigger", with(base, "triggerPx", "0"),
       "o1 - BTC-USDT-SWAP limit regular buy 100 - 2/0 live swap - [1700000000000]"},
      {"empty trigger", with(base, "triggerPx", ""),
       "o1 - BTC-USDT-SWAP limit regular buy 100 - 2/0 live swap - [1700000000000]"},
      {"null trigger", with(base, "triggerPx", nullptr),
       "o1 - BTC-USDT-SWAP limit regular buy 100 - 2/0 live swap - [1700000000000]"},
      {"positive trigger", with(base, "triggerPx", "95.5"),
       "o1 - BTC-USDT-SWAP limit conditional buy 100 95.5 2/0 live swap - [1700000000000]"},
      {"numeric trigger", with(base, "triggerPx", 96),
       "o1 - BTC-USDT-SWAP limit conditional buy 100 96 2/0 live swap - [1700000000000]"},
      {"market price zero", with(base, "px", "0"), "o1 - BTC-USDT-SWAP limit regular buy - - 2/0 live swap - [1700000000000]"},
      {"no creation time", with(base, "cTime", gone), "o1 - BTC-USDT-SWAP limit regular buy 100 - 2/0 live swap - []"},
      {"numeric creation time", with(base, "cTime", 17), "o1 - BTC-USDT-SWAP limit regular buy 100 - 2/0 live swap - [17]"},
      {"no order type", with(base, "ordType", gone),
       "o1 - BTC-USDT-SWAP unknown regular buy 100 - 2/0 live swap - [1700000000000]"},
      {"unreadable order type", with(base, "ordType", json::array()),
       "o1 - BTC-USDT-SWAP unknown regular buy 100 - 2/0 live swap - [1700000000000]"},
      {"short leg", with(with(base, "posSide", "short"), "clOrdId", "cid7"),
       "o1 cid7 BTC-USDT-SWAP limit regular buy 100 - 2/0 live swap short [1700000000000]"},
      {"bad trigger", with(base, "triggerPx", "x"), "error: invalid exchange decimal triggerPx: Invalid decimal: invalid character"},
      {"bad price", with(base, "px", true), "error: invalid exchange field px"},
      {"unreadable order", with(base, "sz", gone), "error: missing exchange field sz"},
  };
  for (const Case& c : cases) {
    const VenueReader reader(Exchange::Okx);
    reader.answer({{"code", "0"}, {"data", {c.row}}});
    const std::string text = fetch(reader, std::nullopt, AssetType::Futures);
    // Errors are compared whole. A success loses everything up to the first "| ", so "OKX 1: | o1
    // ..." is compared from "o1" on and the table need not repeat the prefix.
    EXPECT_EQ(text.substr(0, 6) == "error:" ? text : text.substr(text.find("| ") + 2), c.expected) << c.name;
  }

  const VenueReader reader(Exchange::Okx);
  reader.answer({{"code", "0"}, {"data", {with(base, "triggerPx", "")}}});
  // Asks for spot although the row names a swap instrument. The asset type in the result follows
  // the requested market and not the instrument name.
  const Result<AccountOpenOrders> orders = fetch_open_orders(reader.adapter, std::nullopt, AssetType::Spot);
  ASSERT_TRUE(orders) << orders.error().to_string();
  // Absent optionals are written as null instead of being dropped, and quantities stay strings.
  // nlohmann::json sorts object keys, so comparing the dumped text is stable.
  EXPECT_EQ(open_order_to_json(orders->orders.at(0)).dump(),
            R"({"asset_type":"spot","client_order_id":null,"created_at":"1700000000000","filled_quantity":"0",)"
            R"("order_id":"o1","order_kind":"regular","order_type":"limit","position_side":null,"price":"100",)"
            R"("quantity":"2","side":"buy","status":"live","symbol":"BTC-USDT-SWAP","trigger_price":null})");
}

// An error on a later page or market discards what was already read, so the caller gets a full
// list or none. An empty account is a success with zero orders and is included to mark that
// difference.
TEST(OpenOrders, FailuresLeaveNoList) {
  struct Case {
    const char* name;
    Exchange exchange;
    std::optional<std::string> symbol;
    std::optional<AssetType> market;
    std::vector<json> answers;
    std::string expected;
    // How many requests were sent by the time the outcome was known. It separates a refusal before
    // sending (0) from one on the first or second answer.
    std::size_t requests;
  };
  const json okx_empty = {{"code", "0"}, {"data", json::array()}};
  // Duplicates are judged within one market: ID 1 twice in spot fails, but once in spot and once
  // in futures gives two orders. Across pages, o99 ends the first page and returns on the second.
  // For the repeated cursor, c1 is sent once and comes back again, and following it would loop. A
  // foreign symbol from Binance is an error, whereas Gate spot drops rows of other pairs.
  const Case cases[] = {
      {"empty account", Exchange::Okx, std::nullopt, std::nullopt, {okx_empty, okx_empty}, "OKX 0:", 2},
      {"another symbol", Exchange::Binance, "ETH/USDT", AssetType::Futures, {json::array({binance_row("1")})},
       "error: open order symbol mismatch", 1},
      {"same ID twice in one market", Exchange::Binance, std::nullopt, AssetType::Spot,
       {json::array({binance_row("1"), binance_row("1")})}, "error: duplicate open orders across pages", 1},
      {"same ID once per market", Exchange::Binance, std::nullopt, std::nullopt,
       {json::array({binance_row("1")}), json::array({binance_row("1")})},
       "Binance 2: | 1 c-1 BTCUSDT LIMIT regular buy 10 - 1/0 NEW spot - [1700000000123] | 1 c-1 BTCUSDT LIMIT "
       "regular buy 10 - 1/0 NEW swap - [1700000000123]",
       2},
      {"duplicate across pages", Exchange::Okx, std::nullopt, AssetType::Spot, {okx_page(0, 100), okx_page(99, 1)},
       "error: duplicate open orders across pages", 2},
      {"spot failure stops futures", Exchange::Okx, std::nullopt, std::nullopt, {{{"code", "0"}}},
       "error: missing response data", 1},
      {"bybit without result", Exchange::Bybit, std::nullopt, AssetType::Spot, {{{"retCode", 0}}},
       "error: missing response result", 1},
      {"no list", Exchange::Bybit, std::nullopt, AssetType::Spot, {{{"retCode", 0}, {"result", json::object()}}},
       "error: open orders list unavailable", 1},
      {"list not a list", Exchange::Bitget, std::nullopt, AssetType::Spot,
       {{{"code", "00000"}, {"data", {{"list", "x"}}}}}, "error: missing exchange result list", 1},
      {"gate spot not a list", Exchange::Gate, std::nullopt, AssetType::Spot, {json::object()},
       "error: missing exchange result list", 1},
      {"gate spot group without orders", Exchange::Gate, std::nullopt, AssetType::Spot,
       {json::array({{{"currency_pair", "BTC_USDT"}}})}, "error: spot order group missing", 1},
      {"gate spot orders not a list", Exchange::Gate, std::nullopt, AssetType::Spot,
       {json::array({{{"orders", 5}}})}, "error: missing exchange result list", 1},
      {"repeated cursor", Exchange::Bybit, std::nullopt, AssetType::Futures,
       {bybit_page({bybit_row("1")}, "c1"), bybit_page({bybit_row("2")}, "c1")},
       "error: repeated open orders cursor", 2},
      {"venue refusal", Exchange::Okx, std::nullopt, AssetType::Spot, {{{"code", "50011"}}},
       "error: OKX rejected request (code 50011)", 1},
      {"bad symbol", Exchange::Okx, "BTC USDT", AssetType::Spot, {}, "error: invalid trading symbol", 0},
  };
  for (const Case& c : cases) {
    const VenueReader reader(c.exchange);
    // Queued in table order, one answer per expected request.
    for (const json& answer : c.answers) reader.answer(answer);
    EXPECT_EQ(fetch(reader, c.symbol, c.market), c.expected) << c.name;
    EXPECT_EQ(reader.targets().size(), c.requests) << c.name;
  }
}

// Tests both sides of the limit. Ninety-nine pages that end with an empty cursor give 99 orders; a
// hundredth page that still offers a cursor is an error, and no request 101 is sent.
TEST(OpenOrders, AHundredthPageThatAnnouncesMoreIsTheBound) {
  for (const int pages : {99, 100}) {
    const VenueReader reader(Exchange::Bybit);
    for (int page = 1; page <= pages; ++page) {
      const std::string id = std::to_string(page);
      // Only page 99 of the shorter run has an empty cursor; in the longer run page 99 offers c99
      // and page 100 offers c100. Row IDs and cursors differ from page to page, so neither the
      // duplicate check nor the repeated cursor check can fail before the bound does.
      reader.answer(bybit_page({bybit_row(id)}, page == 99 && pages == 99 ? json("") : json("c" + id)));
    }
    const Result<AccountOpenOrders> orders = fetch_open_orders(reader.adapter, "BTCUSDT", AssetType::Spot);
    // Checked before the outcome, so both runs confirm that all prepared pages were requested.
    EXPECT_EQ(reader.targets().size(), static_cast<std::size_t>(pages));
    if (pages == 99) {
      EXPECT_TRUE(orders && orders->count == 99U);
    } else {
      ASSERT_FALSE(orders);
      EXPECT_EQ(orders.error().to_string(), "open orders pagination exceeded bound");
    }
  }
}

}  // namespace
}  // namespace duru::trader

// Trade history through a recording client: the limit, each venue's requests, Binance's symbol inventory,
// contract sizes, the entry fields, the newest-first cut, and the failures that leave no history.
#include "exchanges/accounts/trade_history.hpp"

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

// Instrument rules with the given contract sizes; the symbols asked are kept in order.
struct RulesBook {
  // Sizes are decimal text, and the reader dereferences the parse result unchecked, so each value
  // must be a valid decimal. A symbol left out makes the lookup fail, which tests use to show that
  // a market needs no rules.
  std::map<std::string, std::string> contract_sizes;
  // Holds one entry per call, repeats included, so a test can prove that several fills of one
  // contract cost one lookup.
  std::vector<std::string> asked;

  // The returned function captures this book by pointer and appends to it, so the book must stay
  // alive and unmoved until the fetch has returned.
  InstrumentRulesReader reader() {
    return [this](std::string_view symbol, AssetType) -> Result<InstrumentRules> {
      // Recorded before the lookup, so a symbol without rules is listed as well.
      asked.emplace_back(symbol);
      const auto found = contract_sizes.find(std::string(symbol));
      if (found == contract_sizes.end()) return EngineError("no rules for " + std::string(symbol));
      InstrumentRules rules;
      rules.symbol = std::string(symbol);
      // Gives a fill that names no fee currency one to fall back on; the "fee currency from the
      // rules" case gets its USDT here.
      rules.quote_currency = "USDT";
      rules.contract_size = *Decimal::parse(found->second);
      return rules;
    };
  }
};

// "order sym side pos qty@price=value fee ccy market pnl type [time]"
std::string entry_text(const TradeHistoryEntry& t) {
  // Both times are compared here because the text below prints filled_at alone; a difference fails
  // whichever test built the entry.
  EXPECT_EQ(t.created_at, t.filled_at);
  return t.order_id + " " + t.symbol + " " + t.side + " " + optional_text(t.position_side) + " " +
         t.quantity.to_string() + "@" + t.price.to_string() + "=" + t.value.to_string() + " " + t.fee.to_string() +
         " " + t.fee_currency + " " + t.asset_type + " " + optional_text(t.realized_pnl) + " " +
         optional_text(t.order_type) + " [" + t.filled_at + "]";
}

// Folds success and failure into one string, so a single comparison covers both. A history without
// trades is the venue name and a colon, as in "OKX:".
std::string history_text(const Result<AccountTradeHistory>& history) {
  if (!history) return "error: " + history.error().to_string();
  std::string text = history->exchange + ":";
  for (const TradeHistoryEntry& trade : history->trades) text += " | " + entry_text(trade);
  return text;
}

json okx_fill(const std::string& order, const std::string& inst, std::int64_t ts) {
  return {{"tradeId", "t" + order}, {"ordId", order}, {"instId", inst},  {"fillSz", "2"},
          {"fillPx", "10.5"},       {"fee", "-0.01"}, {"feeCcy", "USDT"}, {"ts", std::to_string(ts)},
          {"side", "buy"},          {"posSide", "net"}};
}

// The time is the same for each fill, 2023-11-14T22:13:20Z, so entries built from these rows tie
// and their order shows the order in which the symbols were asked. A false isBuyer must come out
// as "sell".
json binance_fill(const std::string& order, const std::string& symbol) {
  return {{"id", 1},         {"orderId", order}, {"symbol", symbol},   {"qty", "0.5"},
          {"price", "100"},  {"commission", "0.1"}, {"commissionAsset", "BNB"}, {"time", 1700000000000},
          {"isBuyer", false}, {"realizedPnl", "1.5"}, {"positionSide", "BOTH"}};
}

// The base row sells 0.3 at 20, hence the value 6.0 in the expected texts. The changes are applied
// last, so they can replace a member, add one, or drop one with gone().
json bybit_fill(std::vector<std::pair<const char*, json>> changes) {
  json row = {{"execId", "e1"},       {"orderId", "b1"},          {"symbol", "BTCUSDT"}, {"execQty", "0.3"},
              {"execPrice", "20"},    {"execFee", "0.006"},        {"feeCurrency", "USDT"},
              {"execTime", "1700000000000"}, {"side", "Sell"}};
  return testing::with_members(std::move(row), std::move(changes));
}

TEST(TradeHistory, LimitOutsideOneToHundredSendsNothing) {
  // 0 and 101 lie just outside the range and 100 is its upper end, so an off-by-one in the upper
  // check shows here.
  for (const std::uint32_t limit : {0U, 101U, 100U}) {
    const VenueReader reader(Exchange::Okx);
    // Queued for the refused limits too, so their error must come from the limit check and not
    // from a client with nothing to answer.
    reader.answer({{"code", "0"}, {"data", json::array()}});
    const Result<AccountTradeHistory> history = fetch_trade_history(reader.adapter, {}, std::nullopt, AssetType::Spot, limit);
    if (limit == 100U) {
      EXPECT_EQ(history_text(history), "OKX:");
      EXPECT_EQ(reader.targets(), (Targets{"/api/v5/trade/fills-history?instType=SPOT&limit=100"}));
    } else {
      EXPECT_EQ(history_text(history), "error: history limit must be between 1 and 100");
      EXPECT_TRUE(reader.targets().empty());
    }
  }
}

// Spot fills lie 0, 2, 4, 6 and 8 seconds after the base time and futures fills 1, 3, 5, 8 and 9.
// The newest five of the ten are therefore f9, s8, f8, s6 and f5. At the tie on 8 seconds the spot
// fill comes first, matching the order in which the markets are asked.
TEST(TradeHistory, OkxNewestOfBothMarketsWithFuturesInContracts) {
  const VenueReader reader(Exchange::Okx);
  const std::int64_t t = 1700000000000;
  json spot = json::array();
  for (const int s : {0, 2, 4, 6, 8}) spot.push_back(okx_fill("s" + std::to_string(s), "BTC-USDT", t + s * 1000));
  json futures = json::array();
  for (const int s : {1, 3, 5, 8, 9}) futures.push_back(okx_fill("f" + std::to_string(s), "BTC-USDT-SWAP", t + s * 1000));
  // The answers are used in the order given: the first serves the SPOT request and the second the
  // SWAP request, so swapping these two lines would feed each market the other's rows.
  reader.answer({{"code", "0"}, {"data", spot}});
  reader.answer({{"code", "0"}, {"data", futures}});
  // Only the swap has a size. A lookup for BTC-USDT would fail with "no rules for BTC-USDT", so
  // the expected text also shows that spot quantities are taken as they are.
  RulesBook rules{{{"BTC-USDT-SWAP", "0.1"}}, {}};
  EXPECT_EQ(history_text(fetch_trade_history(reader.adapter, rules.reader(), std::nullopt, std::nullopt, 5)),
            "OKX: | f9 BTC-USDT-SWAP buy net 0.2@10.5=2.10 -0.01 USDT swap - - [2023-11-14T22:13:29.000Z] | s8 BTC-USDT "
            "buy net 2@10.5=21.0 -0.01 USDT spot - - [2023-11-14T22:13:28.000Z] | f8 BTC-USDT-SWAP buy net "
            "0.2@10.5=2.10 -0.01 USDT swap - - [2023-11-14T22:13:28.000Z] | s6 BTC-USDT buy net 2@10.5=21.0 -0.01 "
            "USDT spot - - [2023-11-14T22:13:26.000Z] | f5 BTC-USDT-SWAP buy net 0.2@10.5=2.10 -0.01 USDT swap - - "
            "[2023-11-14T22:13:25.000Z]");
  // The answer held five swap fills, yet the contract is looked up once.
  EXPECT_EQ(rules.asked, (std::vector<std::string>{"BTC-USDT-SWAP"}));
  // Each market is asked for the full 5 and not a share of it, since the newest five could all lie
  // in one market.
  EXPECT_EQ(reader.targets(), (Targets{"/api/v5/trade/fills-history?instType=SPOT&limit=5",
                                       "/api/v5/trade/fills-history?instType=SWAP&limit=5"}));
}

// One neutral symbol, BTC/USDT, goes in for each venue, and the target shows it in that venue's
// spelling: BTC-USDT-SWAP, BTCUSDT or BTC_USDT. The name of the symbol parameter and the path
// differ as well, and for Binance and Gate the path also depends on the market.
TEST(TradeHistory, EachVenuesRequest) {
  struct Case {
    Exchange exchange;
    AssetType market;
    json answer;
    // Compared as a whole string, so the order of the query parameters matters too.
    std::string target;
  };
  // The venues wrap their lists differently, so each case needs an empty answer in its own shape;
  // a wrong shape would give an error instead of an empty history.
  const json empty_data = {{"code", "0"}, {"data", json::array()}};
  const Case cases[] = {
      {Exchange::Okx, AssetType::Futures, empty_data, "/api/v5/trade/fills-history?instType=SWAP&limit=7&instId=BTC-USDT-SWAP"},
      {Exchange::Binance, AssetType::Futures, json::array(), "/fapi/v1/userTrades?limit=7&symbol=BTCUSDT"},
      {Exchange::Binance, AssetType::Spot, json::array(), "/api/v3/myTrades?limit=7&symbol=BTCUSDT"},
      {Exchange::Bitget, AssetType::Futures, {{"code", "00000"}, {"data", {{"list", json::array()}}}},
       "/api/v3/trade/fills?category=USDT-FUTURES&limit=7&symbol=BTCUSDT"},
      {Exchange::Gate, AssetType::Spot, json::array(), "/api/v4/spot/my_trades?limit=7&currency_pair=BTC_USDT"},
      {Exchange::Gate, AssetType::Futures, json::array(), "/api/v4/futures/usdt/my_trades?limit=7&contract=BTC_USDT"},
      {Exchange::Bybit, AssetType::Spot, {{"retCode", 0}, {"result", {{"list", json::array()}}}},
       "/v5/execution/list?category=spot&limit=7&symbol=BTCUSDT"},
  };
  for (const Case& c : cases) {
    const VenueReader reader(c.exchange);
    reader.answer(c.answer);
    const Result<AccountTradeHistory> history = fetch_trade_history(reader.adapter, {}, "BTC/USDT", c.market, 7);
    EXPECT_TRUE(history && history->trades.empty()) << c.target;
    // Comparing the whole list also proves that one request was enough: with a symbol given,
    // Binance is not asked for its inventory first.
    EXPECT_EQ(reader.targets(), (Targets{c.target}));
  }
}

// Without a symbol the inventory is read first, then fills are asked once per instrument quoted in
// USDT, in inventory order. ETHBTC is left out for its quote, and the entries whose quoteAsset is
// null or a number are skipped without failing the history.
TEST(TradeHistory, BinanceWithoutSymbolAsksEveryUsdtInstrument) {
  const VenueReader reader(Exchange::Binance);
  reader.answer({{"symbols",
                  {{{"symbol", "BTCUSDT"}, {"quoteAsset", "USDT"}},
                   {{"symbol", "ETHBTC"}, {"quoteAsset", "BTC"}},
                   {{"symbol", "ODD"}, {"quoteAsset", nullptr}},
                   {{"symbol", "ODD2"}, {"quoteAsset", 5}},
                   {{"symbol", "ETHUSDT"}, {"quoteAsset", "USDT"}}}}});
  reader.answer(json::array({binance_fill("1", "BTCUSDT")}));
  reader.answer(json::array({binance_fill("2", "ETHUSDT")}));
  // No rules reader is passed although this is a futures history: Binance quantities stay as
  // reported, 0.5 at 100 giving 50.0. Both fills have the same time, so they keep the order in
  // which their symbols were asked.
  EXPECT_EQ(history_text(fetch_trade_history(reader.adapter, {}, std::nullopt, AssetType::Futures, 10)),
            "Binance: | 1 BTCUSDT sell BOTH 0.5@100=50.0 0.1 BNB swap 1.5 - [2023-11-14T22:13:20.000Z] | 2 ETHUSDT "
            "sell BOTH 0.5@100=50.0 0.1 BNB swap 1.5 - [2023-11-14T22:13:20.000Z]");
  EXPECT_EQ(reader.targets(), (Targets{"/fapi/v1/exchangeInfo", "/fapi/v1/userTrades?limit=10&symbol=BTCUSDT",
                                       "/fapi/v1/userTrades?limit=10&symbol=ETHUSDT"}));
  // The targets compared above carry no signing parameters, so the raw URLs are needed to see that
  // the inventory request goes out unsigned while the fill request is signed.
  const std::vector<ExchangeHttpRequest> sent = reader.client->sent();
  EXPECT_EQ(sent[0].url.find("signature="), std::string::npos);
  EXPECT_EQ(sent[0].url.find("timestamp="), std::string::npos);
  EXPECT_NE(sent[1].url.find("signature="), std::string::npos);

  // The second answer belongs to the ETHUSDT request but holds a BTCUSDT row. The whole history
  // fails, and the valid fill from the first answer is not returned in part.
  const VenueReader mismatch(Exchange::Binance);
  mismatch.answer({{"symbols", {{{"symbol", "BTCUSDT"}, {"quoteAsset", "USDT"}}, {{"symbol", "ETHUSDT"}, {"quoteAsset", "USDT"}}}}});
  mismatch.answer(json::array({binance_fill("1", "BTCUSDT")}));
  mismatch.answer(json::array({binance_fill("2", "BTCUSDT")}));
  EXPECT_EQ(history_text(fetch_trade_history(mismatch.adapter, {}, std::nullopt, AssetType::Spot, 10)),
            "error: history symbol mismatch");
  // The spot inventory has a path of its own, unlike the futures one above.
  EXPECT_EQ(mismatch.targets().front(), "/api/v3/exchangeInfo");
}

// No market is given, so spot comes first and its inventory already fails. The single target in
// each case proves that neither fills nor the futures inventory are asked after that.
TEST(TradeHistory, InventoryFailures) {
  json too_many = json::array();
  // The bound is inclusive: S0 to S2000 makes 2001 instruments, one more than the 2000 in the
  // case's name.
  for (int i = 0; i <= 2000; ++i) too_many.push_back({{"symbol", "S" + std::to_string(i)}, {"quoteAsset", "USDT"}});
  struct Case {
    const char* name;
    json answer;
    std::string expected;
  };
  // A USDT entry without a symbol is an error, in contrast to an entry with an unreadable
  // quoteAsset, which is merely skipped: the first is known to be wanted but cannot be asked for.
  const Case cases[] = {
      {"no symbols", json::object(), "error: spot symbol inventory unavailable"},
      {"symbols not a list", {{"symbols", "x"}}, "error: missing exchange result list"},
      {"usdt entry without symbol", {{"symbols", {{{"quoteAsset", "USDT"}}}}}, "error: missing exchange field symbol"},
      {"more than 2000", {{"symbols", too_many}}, "error: unscoped spot history too large; provide a symbol"},
  };
  for (const Case& c : cases) {
    const VenueReader reader(Exchange::Binance);
    reader.answer(c.answer);
    EXPECT_EQ(history_text(fetch_trade_history(reader.adapter, {}, std::nullopt, std::nullopt, 10)), c.expected)
        << c.name;
    EXPECT_EQ(reader.targets(), (Targets{"/api/v3/exchangeInfo"})) << c.name;
  }
}

// Each case sends one Bybit row through the whole fetch, so a row that cannot be read shows up as
// a failed history and not as a missing entry.
TEST(TradeHistory, EntryFields) {
  const json gone = testing::gone();
  struct Case {
    const char* name;
    json row;
    std::string expected;
  };
  // These cases fix the precedence. realizedPnl wins over execPnl, so 3 is shown and not -2.5, and
  // an invalid realizedPnl is an error even beside a usable execPnl. An empty positionSide gives
  // way to posSide, and an orderType that is not text counts as absent.
  const Case cases[] = {
      {"plain", bybit_fill({}), "b1 BTCUSDT sell - 0.3@20=6.0 0.006 USDT swap - - [2023-11-14T22:13:20.000Z]"},
      {"execution pnl", bybit_fill({{"execPnl", "-2.5"}, {"orderType", "Limit"}, {"positionSide", "Sell"}}),
       "b1 BTCUSDT sell Sell 0.3@20=6.0 0.006 USDT swap -2.5 Limit [2023-11-14T22:13:20.000Z]"},
      {"realized pnl first", bybit_fill({{"execPnl", "-2.5"}, {"realizedPnl", "3"}, {"posSide", "short"}}),
       "b1 BTCUSDT sell short 0.3@20=6.0 0.006 USDT swap 3 - [2023-11-14T22:13:20.000Z]"},
      {"unreadable texts are absent", bybit_fill({{"positionSide", ""}, {"posSide", "long"}, {"orderType", json::array()}}),
       "b1 BTCUSDT sell long 0.3@20=6.0 0.006 USDT swap - - [2023-11-14T22:13:20.000Z]"},
      {"bad realized pnl beside a good one", bybit_fill({{"execPnl", "1"}, {"realizedPnl", "x"}}),
       "error: invalid exchange decimal realizedPnl: Invalid decimal: invalid character"},
      {"fee currency from the rules", bybit_fill({{"feeCurrency", gone}}),
       "b1 BTCUSDT sell - 0.3@20=6.0 0.006 USDT swap - - [2023-11-14T22:13:20.000Z]"},
      {"unreadable fill", bybit_fill({{"execQty", gone}}), "error: missing exchange field execQty"},
      {"another symbol", bybit_fill({{"symbol", "ETHUSDT"}}), "error: history symbol mismatch"},
  };
  for (const Case& c : cases) {
    const VenueReader reader(Exchange::Bybit);
    reader.answer({{"retCode", 0}, {"result", {{"list", {c.row}}}}});
    // A contract size of 1 leaves the quantity at 0.3, so the expected texts show the row's own
    // numbers.
    RulesBook rules{{{"BTCUSDT", "1"}}, {}};
    // Successful cases list the entry alone and get the venue prefix here; error texts are
    // complete already. An expected entry must therefore not begin with "error".
    EXPECT_EQ(history_text(fetch_trade_history(reader.adapter, rules.reader(), "BTCUSDT", AssetType::Futures, 3)),
              c.expected.starts_with("error") ? c.expected : "Bybit: | " + c.expected)
        << c.name;
  }
}

// The "far" time is 9000000000000000 ms, roughly 285,000 years after 1970, and has no written form
// here. It becomes an empty text, not an error, and sorts below even "old", which lies one second
// after 1970 began. The limit of 3 lets all three rows through, so the full order is visible.
TEST(TradeHistory, UnwritableTimesSortLastAndTheCutKeepsTheNewest) {
  const VenueReader reader(Exchange::Bybit);
  reader.answer({{"retCode", 0},
                 {"result",
                  {{"list",
                    {bybit_fill({{"orderId", "far"}, {"execTime", "9000000000000000"}}),
                     bybit_fill({{"orderId", "old"}, {"execTime", "1000"}}), bybit_fill({{"orderId", "new"}})}}}}});
  const Result<AccountTradeHistory> history = fetch_trade_history(reader.adapter, {}, std::nullopt, AssetType::Spot, 3);
  ASSERT_TRUE(history) << history.error().to_string();
  // Must stop the test on a mismatch, because the lines below index the entries.
  ASSERT_EQ(history->trades.size(), 3U);
  EXPECT_EQ(history->trades[0].order_id, "new");
  EXPECT_EQ(history->trades[1].order_id, "old");
  EXPECT_EQ(history->trades[2].order_id, "far");
  EXPECT_EQ(history->trades[2].filled_at, "");
  // Pins the JSON form: absent values are written as null, not left out, and decimals are strings,
  // so "6.0" keeps its trailing zero.
  EXPECT_EQ(trade_history_entry_to_json(history->trades[0]).dump(),
            R"({"asset_type":"spot","created_at":"2023-11-14T22:13:20.000Z","entry_price":null,"fee":"0.006",)"
            R"("fee_currency":"USDT","filled_at":"2023-11-14T22:13:20.000Z","leverage":null,"margin_mode":null,)"
            R"("order_id":"new","order_type":null,"position_side":null,"price":"20","quantity":"0.3",)"
            R"("realized_pnl":null,"side":"sell","symbol":"BTCUSDT","value":"6.0"})");
}

// Gate gives the side through the sign of the size: -4 contracts of 0.01 become a sell of 0.04,
// worth 80.00 at 2000. Its create_time is in seconds, where the other venues' rows use
// milliseconds.
TEST(TradeHistory, GateFuturesContractSizesAndFailures) {
  const json gate_fill = {{"id", 1}, {"order_id", "g1"}, {"contract", "ETH_USDT"}, {"size", -4},
                          {"price", "2000"}, {"fee", "0.1"}, {"create_time", 1700000000}};
  const VenueReader reader(Exchange::Gate);
  // Two rows come back against a limit of 1, and the history still holds one entry.
  reader.answer(json::array({gate_fill, gate_fill}));
  RulesBook rules{{{"ETH_USDT", "0.01"}}, {}};
  EXPECT_EQ(history_text(fetch_trade_history(reader.adapter, rules.reader(), std::nullopt, AssetType::Futures, 1)),
            "Gate.io: | g1 ETH_USDT sell - 0.04@2000=80.00 0.1 USDT swap - - [2023-11-14T22:13:20.000Z]");
  EXPECT_EQ(rules.asked, (std::vector<std::string>{"ETH_USDT"}));

  // This contract has no size in the book below, so the reader's own error must end the history; a
  // count of contracts must not pass for a quantity.
  json other_contract = gate_fill;
  other_contract["contract"] = "XRP_USDT";
  struct Case {
    const char* name;
    Exchange exchange;
    json answer;
    std::string expected;
  };
  // An absent list, a list of the wrong type and an absent data member each have a message of
  // their own.
  const Case cases[] = {
      {"rules unavailable", Exchange::Gate, json::array({other_contract}), "error: no rules for XRP_USDT"},
      {"no list", Exchange::Bybit, {{"retCode", 0}, {"result", json::object()}}, "error: history fill list unavailable"},
      {"list not a list", Exchange::Bitget, {{"code", "00000"}, {"data", {{"list", 3}}}},
       "error: missing exchange result list"},
      {"no data", Exchange::Okx, {{"code", "0"}}, "error: missing response data"},
  };
  for (const Case& c : cases) {
    const VenueReader failing(c.exchange);
    failing.answer(c.answer);
    RulesBook book{{{"ETH_USDT", "0.01"}}, {}};
    EXPECT_EQ(history_text(fetch_trade_history(failing.adapter, book.reader(), std::nullopt, AssetType::Futures, 5)),
              c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace duru::trader

// The result document member by member on small hand-made runs.
#include "ui_result.hpp"

#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>

namespace duru::charter {
namespace {

using Json = nlohmann::ordered_json;

// Names come back in document order because Json is nlohmann's ordered_json. The default json type
// sorts members on parsing, which would make the key order checks below pass for any order in the
// text.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// Profit and exit time are the only inputs; commission 1.5, size 2 and entry id "L" are fixed, and
// checks below rest on them. Three such trades give the total commission of 4.5, and the text
// search for the id "L" finds the first closed trade.
ClosedTrade trade(double profit, std::int64_t exit_time) {
  ClosedTrade t;
  t.entry_id = "L";
  t.profit = profit;
  t.exit_time = exit_time;
  t.commission = 1.5;
  t.size = 2;
  return t;
}

// The first and last times show up in the documents: 1000 opens the realized curve as [1000,0.0],
// and 1000 and 3000 are the "first" and "last" of the data member.
const std::vector<Candle> kCandles = {{1000, 1, 2, 0.5, 1.5, 10}, {2000, 1, 2, 0.5, 1.5, 10}, {3000, 1, 2, 0.5, 1.5, 0}};

// Parses what build_ui_result returns, so malformed JSON throws and fails the calling test. Use it
// where values matter; tests that look at the written form of a number or an escape keep the text
// itself.
Json build(const OfflineRunResult& run, const StrategyDeclaration& declaration, const ChartBinding& binding = {}) {
  return Json::parse(build_ui_result(run, kCandles, declaration, binding, 0.25, 1.5));
}

TEST(UiResult, RunWithoutTrades) {
  OfflineRunResult run;
  run.stats.title = "S";
  // Both the text and its parsed form are kept. After parsing, -0.0 compares equal to 0.0, so the
  // sign of a zero can be checked only in the text.
  const std::string text = build_ui_result(run, kCandles, StrategyDeclaration{}, ChartBinding{}, 0.0, 0.0);
  const Json doc = Json::parse(text);
  // Member names are expected in alphabetical order here and in the nested objects, so a new
  // member has to be added at its sorted place in these lists.
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"chartMetadata", "config", "data", "engineMetrics",
                                                     "equitySamples", "limitations", "marketMetadata", "openTrades",
                                                     "realizedCurve", "report", "schema", "timing", "trades"}));
  EXPECT_EQ(doc["schema"], "duru-ui-result-v1");
  const Json& report = doc["report"];
  EXPECT_EQ(keys_of(report),
            (std::vector<std::string>{"closedEquityDrawdown", "closedGrossLoss", "commission",
                                      "commissionIncludingOpenFees", "entryOrders", "grossLoss", "grossProfit",
                                      "netProfit", "netProfitIncludingOpenFees", "profitFactor", "title",
                                      "tradeCumulativeDrawdown", "trades", "unclosedEntryCommission", "version",
                                      "visibleTrades", "visibleWinRate", "visibleWins", "winRate", "wins"}));
  // The texts of the figures, as written.
  EXPECT_NE(text.find("\"trades\":0,\"unclosedEntryCommission\":-0.0,\"version\":null"), std::string::npos);
  // With no losses there is nothing to divide by, and the factor is written as null rather than as
  // zero or an infinity.
  EXPECT_NE(text.find("\"profitFactor\":null"), std::string::npos);
  EXPECT_NE(text.find("\"netProfit\":0.0,"), std::string::npos);
  EXPECT_NE(text.find("\"grossLoss\":0.0,"), std::string::npos);
  EXPECT_NE(text.find("\"commissionIncludingOpenFees\":-0.0,"), std::string::npos);
  EXPECT_EQ(doc["trades"], Json::array());
  // The curve opens with a zero point at the first candle's time even when no trade closed, so it
  // is not empty here.
  EXPECT_EQ(doc["realizedCurve"].dump(), "[[1000,0.0]]");
  EXPECT_EQ(doc["data"].dump(), "{\"bars\":3,\"first\":1000,\"last\":3000}");
  EXPECT_EQ(keys_of(doc["timing"]), (std::vector<std::string>{"engineSeconds", "loadSeconds"}));
  EXPECT_EQ(keys_of(doc["engineMetrics"]), (std::vector<std::string>{"maxDrawdown", "maxRunup"}));
  // The notes are written as UTF-8, not as escapes.
  ASSERT_EQ(doc["limitations"].size(), 4u);
  EXPECT_EQ(doc["limitations"][0],
            "概览净收益和蓝色曲线仍按已平仓交易统计；详细数据的总权益、月化/年化及月收益包含期末浮动盈亏。");
  EXPECT_EQ(doc["limitations"][1],
            "概览最大回撤使用引擎已有盘中观测；收盘权益回撤、平仓曲线回撤是另外两种口径，不宣称与图表平台数值完全一致。");
  EXPECT_EQ(doc["limitations"][2], "本界面复用现有解释器，不代表修复了 QP3/LE1 数量差异或 matrix.pinv 已知失败。");
  EXPECT_EQ(doc["limitations"][3],
            "图表仅显示行情及已平仓交易标记，尚不渲染 Duru plot/line/box；详细数据包含期末持仓汇总，不包含未成交订单明细。");
  EXPECT_EQ(text.find("\\u"), std::string::npos);
}

TEST(UiResult, ClosedTradePassFigures) {
  OfflineRunResult run;
  run.closed_trades = {trade(100, 1100), trade(-50, 1200), trade(30, 1300)};
  // Set to zero so that open trades add nothing to the losses: grossLoss then equals
  // closedGrossLoss, 50 in both.
  run.unclosed_entry_commission = 0.0;
  StrategyDeclaration declaration;
  declaration.initial_capital = 1000;
  const std::string text = build_ui_result(run, kCandles, declaration, ChartBinding{}, 0.0, 0.0);
  const Json doc = Json::parse(text);
  const Json& report = doc["report"];
  // 100 - 50 + 30 = 80 net. The winners add up to 130 and the loser to 50, hence a profit factor
  // of 130 / 50 = 2.6.
  EXPECT_EQ(report["netProfit"], 80.0);
  EXPECT_EQ(report["grossProfit"], 130.0);
  EXPECT_EQ(report["closedGrossLoss"], 50.0);
  EXPECT_EQ(report["grossLoss"], 50.0);
  EXPECT_EQ(report["profitFactor"], 2.6);
  // Equity after the exits runs 1000, 1100, 1050, 1080. The peak is 1100 and the deepest fall from
  // it is 1100 - 1050 = 50.
  EXPECT_EQ(report["closedEquityDrawdown"], 50.0);
  EXPECT_EQ(report["commission"], 4.5);
  // The points after the opening zero pair an exit time with the profit summed so far: 100, then
  // 100 - 50 = 50, then 50 + 30 = 80.
  EXPECT_NE(text.find("\"realizedCurve\":[[1000,0.0],[1100,100.0],[1200,50.0],[1300,80.0]]"), std::string::npos);
  ASSERT_EQ(doc["trades"].size(), 3u);
  // The index counts from one, so the third trade, at array position 2, carries 3.
  EXPECT_EQ(doc["trades"][2]["index"], 3);

  // A losing first trade: the peak is the initial capital, so the drawdown is the loss itself. Winning
  // trades only: no loss, no profit factor.
  run.closed_trades = {trade(-70, 1100), trade(20, 1200)};
  // Equity runs 1000, 930, 950. If the peak were taken from the first exit instead of the initial
  // capital, the result would be 0 and not 70.
  EXPECT_EQ(build(run, declaration)["report"]["closedEquityDrawdown"], 70.0);
  run.closed_trades = {trade(10, 1100)};
  EXPECT_TRUE(build(run, declaration)["report"]["profitFactor"].is_null());
  // Entry commission of open trades makes the gross loss positive.
  run.unclosed_entry_commission = 5;
  // The same single winner of 10 now stands against 5 of entry commission: 10 / 5 = 2.0, where the
  // factor was null a moment ago.
  EXPECT_EQ(build(run, declaration)["report"]["profitFactor"], 2.0);
}

// Covers the object members and the absent or non-numeric values: short trades keep their negative
// size next to the direction, unset optional texts become null, and a NaN figure becomes null too,
// since JSON has no literal for it.
TEST(UiResult, TradeAndOpenTradeObjects) {
  OfflineRunResult run;
  ClosedTrade t = trade(-1.25, 1300);
  t.direction = TradeDirection::Short;
  t.size = -3;
  t.exit_id = "x";
  t.entry_fill_seq = 1;
  t.exit_fill_seq = 2;
  t.max_drawdown = std::nan("");
  run.closed_trades = {t};
  OpenTradeSnapshot open;
  open.entry_id = "S";
  open.entry_comment = "c";
  open.quantity = -2;
  open.direction = TradeDirection::Short;
  open.open_profit = -20;
  run.open_trades = {open};
  // The second argument is the base and the third the open profit; the equity written is their
  // sum. NaN + 0.5 is NaN, so the row shows null for the equity but still 0.5 for the open profit.
  run.equity_samples.push(2000, std::nan(""), 0.5, -2, 1);
  const Json doc = build(run, StrategyDeclaration{});

  const Json& closed = doc["trades"][0];
  EXPECT_EQ(keys_of(closed), (std::vector<std::string>{"commission", "cumulativeProfit", "direction", "entryBar",
                                                       "entryComment", "entryCommission", "entryPrice",
                                                       "entrySequence", "entryTime", "exitBar", "exitComment",
                                                       "exitId", "exitPrice", "exitSequence", "exitTime", "id",
                                                       "index", "maxDrawdown", "maxRunup", "profit", "size"}));
  EXPECT_EQ(closed["direction"], "short");
  EXPECT_EQ(closed["size"], -3.0);
  EXPECT_TRUE(closed["entryComment"].is_null());
  EXPECT_TRUE(closed["exitComment"].is_null());
  EXPECT_EQ(closed["exitId"], "x");
  EXPECT_TRUE(closed["maxDrawdown"].is_null());
  EXPECT_EQ(closed["exitSequence"], 2);

  const Json& o = doc["openTrades"][0];
  EXPECT_EQ(keys_of(o), (std::vector<std::string>{"direction", "entryBar", "entryComment", "entryFxRate",
                                                  "entryPrice", "entrySequence", "entryTime", "id", "markBarTime",
                                                  "markFxRate", "markPrice", "maxDrawdown", "maxRunup",
                                                  "realizedCommission", "realizedProfit",
                                                  "remainingEntryCommission", "size", "unrealizedProfit"}));
  EXPECT_EQ(o["direction"], "short");
  EXPECT_EQ(o["size"], -2.0);
  EXPECT_EQ(o["unrealizedProfit"], -20.0);
  EXPECT_EQ(doc["equitySamples"].dump(), "[[2000,null,0.5,-2.0,1]]");

  // The trades' text itself: members in order, texts escaped, numbers in the shared forms, one comma
  // between trades.
  ClosedTrade second = t;
  // The copy differs from t just where another form is wanted: an escaped comment, no exit id, a
  // size in exponent form and a negative time.
  second.entry_id = "L";
  second.entry_comment = "say \"hi\"\n";
  second.exit_id.reset();
  second.size = 1e-7;
  second.entry_time = -5;
  run.closed_trades = {t, second};
  const std::string text = build_ui_result(run, kCandles, StrategyDeclaration{}, ChartBinding{}, 0.0, 0.0);
  // The opening bracket in the search string matters: the report has its own "trades" member
  // earlier in the document, but that one is a number. "openTrades" cannot match either, because
  // of its capital T.
  const std::size_t from = text.find("\"trades\":[");
  ASSERT_NE(from, std::string::npos);
  // The cut ends at the first "]" after the first id "L". The open trade has id "S", so that id
  // belongs to the first closed trade, and as trade objects hold no arrays, the next "]" closes
  // the whole list.
  const std::string trades = text.substr(from, text.find("]", text.find("\"id\":\"L\"")) + 1 - from);
  EXPECT_NE(trades.find("\"exitComment\":null,\"exitId\":\"x\",\"exitPrice\":"), std::string::npos) << trades;
  EXPECT_NE(trades.find("},{\"commission\":"), std::string::npos) << trades;
  EXPECT_NE(trades.find("\"entryComment\":\"say \\\"hi\\\"\\n\",\"entryCommission\":"), std::string::npos) << trades;
  EXPECT_NE(trades.find("\"entryTime\":-5,\"exitBar\":"), std::string::npos) << trades;
  EXPECT_NE(trades.find("\"exitId\":null,\"exitPrice\":"), std::string::npos) << trades;
  EXPECT_NE(trades.find("\"maxDrawdown\":null,\"maxRunup\":"), std::string::npos) << trades;
  EXPECT_NE(trades.find("\"index\":2,"), std::string::npos) << trades;
  // Size is the last member by name, so its text is followed directly by the end of the object and
  // of the array.
  EXPECT_NE(trades.find("\"size\":1e-7}]"), std::string::npos) << trades;
  EXPECT_EQ(Json::parse(text)["trades"].size(), 2u);
}

// A trade's text is laid out by hand: it reads as the writer's own calls write it, member by member, for
// figures of every form, integers at the ends of their ranges and texts absent, escaped or longer than the
// room the numbers are laid out in.
TEST(UiResult, ClosedTradeTextAsTheWriterWritesIt) {
  // Both zeros, a subnormal, the largest magnitude, NaN and negative infinity are here because a
  // hand-made layout can differ from the writer on exactly these. The writer's own output is the
  // reference for all of them.
  const double numbers[] = {0.0, -0.0, 1.5, -1e-7, 1e16, 123456.78901234567, -1.7976931348623157e308, 5e-324,
                            std::nan(""), -HUGE_VAL};
  // INT64_MIN has no positive counterpart in 64 bits, so digit code that simply negates a negative
  // value overflows on it.
  const std::int64_t integers[] = {0, -5, INT64_MIN, INT64_MAX, 1704067200000};
  const std::uint64_t counts[] = {0, 7, UINT64_MAX, 100000000};
  const std::optional<std::string> texts[] = {std::nullopt, "", "say \"hi\"\n", std::string(3000, 'x') + "\u00e9\x01",
                                              "\xe2\x82\xac"};
  // A fixed seed makes the run repeatable, so the i printed on a failure leads back to the same
  // trade. The seed must not be zero: xorshift maps zero to zero, and each pick would then take
  // the first entry.
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  // The state is captured by reference so that it moves on with each call. Taking the table by
  // reference keeps it an array, which std::size needs.
  auto pick = [&x](const auto& table) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return table[x % std::size(table)];
  };
  // One string serves all 400 calls. Short texts follow 3000-character ones, so anything left in
  // it from an earlier trade would show as a difference.
  std::string row;
  for (int i = 0; i < 400; ++i) {
    ClosedTrade t;
    t.commission = pick(numbers), t.cumulative_profit = pick(numbers), t.entry_commission_share = pick(numbers);
    t.entry_price = pick(numbers), t.exit_price = pick(numbers), t.max_drawdown = pick(numbers);
    t.max_runup = pick(numbers), t.profit = pick(numbers), t.size = pick(numbers);
    t.direction = i % 2 == 0 ? TradeDirection::Long : TradeDirection::Short;
    t.entry_bar_index = pick(integers), t.entry_time = pick(integers), t.exit_bar_index = pick(integers);
    t.exit_time = pick(integers);
    t.entry_fill_seq = pick(counts), t.exit_fill_seq = pick(counts);
    t.entry_comment = pick(texts), t.exit_comment = pick(texts), t.exit_id = pick(texts);
    // The entry id is a plain string, not an optional, so the absent entry of the table is
    // replaced by "L".
    t.entry_id = pick(texts).value_or("L");
    const std::uint64_t index = pick(counts);

    // The reference is built from single writer calls in the order of the member names. A member
    // added to or moved in closed_trade_json needs the same change here.
    JsonWriter expected;
    expected.begin_object();
    expected.key("commission").number(t.commission);
    expected.key("cumulativeProfit").number(t.cumulative_profit);
    expected.key("direction").string(i % 2 == 0 ? "long" : "short");
    expected.key("entryBar").integer(t.entry_bar_index);
    expected.key("entryComment").string_or_null(t.entry_comment);
    expected.key("entryCommission").number(t.entry_commission_share);
    expected.key("entryPrice").number(t.entry_price);
    expected.key("entrySequence").unsigned_integer(t.entry_fill_seq);
    expected.key("entryTime").integer(t.entry_time);
    expected.key("exitBar").integer(t.exit_bar_index);
    expected.key("exitComment").string_or_null(t.exit_comment);
    expected.key("exitId").string_or_null(t.exit_id);
    expected.key("exitPrice").number(t.exit_price);
    expected.key("exitSequence").unsigned_integer(t.exit_fill_seq);
    expected.key("exitTime").integer(t.exit_time);
    expected.key("id").string(t.entry_id);
    expected.key("index").unsigned_integer(index);
    expected.key("maxDrawdown").number(t.max_drawdown);
    expected.key("maxRunup").number(t.max_runup);
    expected.key("profit").number(t.profit);
    expected.key("size").number(t.size);
    expected.end_object();

    JsonWriter got;
    closed_trade_json(got, t, index, row);
    ASSERT_EQ(got.text(), expected.text()) << i;
  }
}

// Sets some fields and leaves the rest at their defaults, so the expected text pins both. It also
// pins the kinds: money and quantities are written as floating point (5000.0), ticks and
// pyramiding as integers, enumerators by name, and a NaN margin as null.
TEST(UiResult, ConfigIsTheEffectiveDeclaration) {
  StrategyDeclaration d;
  d.initial_capital = 5000;
  d.pyramiding = 2;
  d.default_qty_type = QuantityType::PercentOfEquity;
  d.commission_type = CommissionType::CashPerOrder;
  d.close_entries_rule = CloseEntriesRule::Any;
  d.margin_long = std::nan("");
  EXPECT_EQ(build(OfflineRunResult{}, d)["config"].dump(),
            "{\"backtestFillLimitsAssumption\":0,\"calcOnOrderFills\":false,\"closeEntriesRule\":\"Any\","
            "\"commissionType\":\"CashPerOrder\",\"commissionValue\":0.0,\"initialCapital\":5000.0,"
            "\"marginLong\":null,\"marginShort\":0.0,\"processOrdersOnClose\":false,\"pyramiding\":2,"
            "\"quantityType\":\"PercentOfEquity\",\"quantityValue\":1.0,\"slippageTicks\":0}");
}

// Rows whose figures repeat, change sign at zero or are not numbers keep the text each figure has alone.
TEST(UiResult, EquityRowsWriteEachFigureAsItIs) {
  OfflineRunResult run;
  const double nan = std::nan("");
  run.equity_samples.push(60000, 100, 0.0, 0.0, 0);
  // -0.0 == 0.0 is true, so code that reuses the previous row's text after a plain comparison
  // would lose the sign here, and again on the way back in the next row.
  run.equity_samples.push(120000, 100, -0.0, -0.0, 0);
  run.equity_samples.push(180000, 100, 0.0, 0.0, 0);
  // NaN is unequal to itself, the opposite trap to the zeros: two rows in a row must both give
  // null. From 360000 on the equity is a number again, 100 + 0.5 = 100.5.
  run.equity_samples.push(240000, nan, 0.5, 1, 1);
  run.equity_samples.push(300000, nan, 0.5, 1, 1);
  run.equity_samples.push(360000, 100, 0.5, 1e-7, 1);
  run.equity_samples.push(420000, 100, 0.25, 1e-7, 2);
  const std::string text = build_ui_result(run, kCandles, StrategyDeclaration{}, ChartBinding{}, 0.0, 0.0);
  const std::string key = "\"equitySamples\":";
  const std::size_t start = text.find(key) + key.size();
  // Rows are separated by "],[", so "]]," first occurs where the array ends. Adding 2 keeps both
  // brackets and drops the comma.
  EXPECT_EQ(text.substr(start, text.find("]],", start) + 2 - start),
            "[[60000,100.0,0.0,0.0,0],[120000,100.0,-0.0,-0.0,0],[180000,100.0,0.0,0.0,0],"
            "[240000,null,0.5,1.0,1],[300000,null,0.5,1.0,1],[360000,100.5,0.5,1e-7,1],"
            "[420000,100.25,0.25,1e-7,2]]");

  // Times and counts at the ends of their ranges, and the longest figures (the equity is the base and the
  // open profit added).
  OfflineRunResult extremes;
  // The tiny base vanishes in the sum, so equity and open profit are both the most negative finite
  // double, next to the longest time and the longest count.
  extremes.equity_samples.push(INT64_MIN, -2.2250738585072014e-308, -1.7976931348623157e308, 0.1, UINT64_MAX);
  // Doubles near 1e16 are 2 apart, so 1e16 + 123456.789... rounds to 10000000000123456, written as
  // 1.0000000000123456e16. The times -1 and 0 put a change of sign between neighbouring rows.
  extremes.equity_samples.push(-1, 1e16, 123456.78901234567, -5e-324, 10);
  extremes.equity_samples.push(0, 1e16, 0.0, 1e-5, 0);
  extremes.equity_samples.push(INT64_MAX, 1e16, 0.0, 1e-5, 0);
  const std::string extreme_text =
      build_ui_result(extremes, kCandles, StrategyDeclaration{}, ChartBinding{}, 0.0, 0.0);
  const std::size_t extreme_start = extreme_text.find(key) + key.size();
  EXPECT_EQ(extreme_text.substr(extreme_start, extreme_text.find("]],", extreme_start) + 2 - extreme_start),
            "[[-9223372036854775808,-1.7976931348623157e308,-1.7976931348623157e308,0.1,18446744073709551615],"
            "[-1,1.0000000000123456e16,123456.78901234567,-5e-324,10],[0,1e16,0.0,0.00001,0],"
            "[9223372036854775807,1e16,0.0,0.00001,0]]");
}

// The rows are laid out a few dozen at a time and handed over together: across those boundaries, with rows of
// every length and figures repeated from the row before or not, the array reads as the writer's own calls
// write it, row by row.
TEST(UiResult, EquityRowsReadAsTheWriterWritesThem) {
  OfflineRunResult run;
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  auto next = [&x] {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
  };
  const double figures[] = {0.0, -0.0, 1e-7, 100.0, 1.0 / 3, -123456.78901234567, 1e16, std::nan(""), 5e-324};
  double base = 1000, open_profit = 0, position = 0;
  for (std::int64_t i = 0; i < 3000; ++i) {
    // Each figure stays put for a while, then changes to one of the table's or to any bit pattern.
    auto move = [&](double& figure) {
      // Three draws in four leave the figure alone, which produces runs of repeated values as well
      // as changes.
      if (next() % 4 != 0) return;
      // The table has 9 figures, so the draw is 0 to 9, and 9 stands for an arbitrary bit pattern,
      // which may be an infinity or a NaN with any payload.
      const std::uint64_t pick = next() % (std::size(figures) + 1);
      figure = pick < std::size(figures) ? figures[pick] : std::bit_cast<double>(next());
    };
    move(base), move(open_profit), move(position);
    // Mostly hourly steps, in stretches whose digits before the last eight change often (bars crossing
    // 10^8 and 10^16, negative times, the step at the 10^8 digit) or not at all, and now and then any time.
    constexpr std::int64_t kHour = 3600000;
    // Five starts cover 600 rows each, and the three steps take 200 rows each within a start. The
    // second start is 27999999, so 20 hourly steps reach 99999999 and the next one passes 10^8.
    const std::int64_t starts[] = {0, 99999999 - 20 * kHour, 9999999999999999 - 1000 * kHour, -1000 * kHour,
                                   1704067200000};
    const std::int64_t steps[] = {kHour, 100000000, 1};
    // One row in eight takes any 64-bit value as its time, so the rows are not in time order and
    // neighbours may share no digits.
    const std::int64_t time = next() % 8 == 0 ? static_cast<std::int64_t>(next())
                                              : starts[i / 600] + (i % 600) * steps[(i / 200) % 3];
    run.equity_samples.push(time, base, open_profit, position, next() % 3 == 0 ? next() : next() % 3);
  }
  JsonWriter expected;
  expected.begin_array();
  // The equity is read back from the stored samples rather than added up again here, so the
  // reference and the document start from the same sum.
  for (const EquityPoint& s : run.equity_samples) {
    expected.begin_array();
    expected.integer(s.time);
    expected.number(s.equity);
    expected.number(s.open_profit);
    expected.number(s.position);
    expected.unsigned_integer(s.open_trade_count);
    expected.end_array();
  }
  expected.end_array();
  const std::string text = build_ui_result(run, kCandles, StrategyDeclaration{}, ChartBinding{}, 0.5, 1.0);
  const std::string key = "\"equitySamples\":";
  const std::size_t start = text.find(key) + key.size();
  EXPECT_EQ(text.substr(start, expected.text().size()), expected.text());
  // The next member must follow at once, which shows that the array ends where the reference does.
  EXPECT_EQ(text.compare(start + expected.text().size(), 2, ",\""), 0);
}

// A run large enough for several parts: the parts in order are the whole document, none much beyond a
// mebibyte; a sink that refuses a part is handed nothing after it.
TEST(UiResult, DocumentLeavesInParts) {
  OfflineRunResult run;
  // A row takes more than 50 characters for most of these values, so 40000 of them come to about
  // two million bytes, enough to need more than one part of about a mebibyte.
  for (std::int64_t i = 0; i < 40000; ++i)
    run.equity_samples.push(i * 60000, 10000.0 + static_cast<double>(i) / 7, 1.0 / 3, -0.25, 1);
  for (std::int64_t i = 0; i < 3000; ++i) run.closed_trades.push_back(trade(static_cast<double>(i % 7) - 3, i));
  const std::string whole = build_ui_result(run, kCandles, StrategyDeclaration{}, ChartBinding{}, 0.5, 1.0);

  std::vector<std::string> parts;
  ASSERT_TRUE(write_ui_result(run, kCandles, StrategyDeclaration{}, ChartBinding{}, 0.5, 1.0,
                              [&](std::string_view part) {
                                // The sink gets a view, which owns nothing, so the bytes are
                                // copied before it returns. Returning true asks for the next part.
                                parts.emplace_back(part);
                                return true;
                              }));
  ASSERT_GE(parts.size(), 2u);
  std::string joined;
  for (const std::string& part : parts) {
    // A part may run past one mebibyte, but by less than 4096 bytes: the size must stay below
    // 1048576 + 4096 = 1052672.
    EXPECT_LT(part.size(), (std::size_t{1} << 20) + 4096);
    joined += part;
  }
  EXPECT_EQ(joined, whole);

  std::size_t offered = 0;
  // The sink accepts the first part and refuses the second. The refusal comes back as false, and
  // the count staying at 2 shows that no further call was made. This relies on the document having
  // at least two parts, as asserted above.
  EXPECT_FALSE(write_ui_result(run, kCandles, StrategyDeclaration{}, ChartBinding{}, 0.5, 1.0,
                               [&](std::string_view) { return ++offered < 2; }));
  EXPECT_EQ(offered, 2u);
}

}  // namespace
}  // namespace duru::charter

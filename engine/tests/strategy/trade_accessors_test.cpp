// The trade accessors, strategy.default_entry_qty and the reuse of loops over the closed trades, read by
// scripts over a few bars with real fills.
#include <gtest/gtest.h>

#include "strategy/closed_trades_loop_analysis.hpp"
#include "strategy_scenario.hpp"
#include "syntax/script_parser.hpp"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace duru {
namespace {

using testing::daily_candles;
using testing::flat_candles;
using testing::StrategyScenario;

std::string v5(const std::string& body) { return "//@version=5\nstrategy(\"s\")\n" + body; }

// A short of 2 entered on bar 1 at 100 and closed on bar 2 at 90, then a long of 1 open from bar 3 at 95.
const std::string kTrades =
    "if bar_index == 0\n    strategy.entry(\"S\", strategy.short, 2)\n"
    "if bar_index == 1\n    strategy.close(\"S\")\n"
    "if bar_index == 2\n    strategy.entry(\"L\", strategy.long, 1, comment=\"c\")\n";

// Reads one closed and one open trade on the last bar through valid, fractional, negative, na and
// too large indices. A fraction is cut, not rounded: 0.9 reads trade 0, where rounding would give
// 1, past the only closed trade. For profit, na also reads trade 0. Outside the lists the result
// depends on the accessor: entry_price gives na, while size, profit and max_runup give 0.
TEST(TradeAccessorsTest, ValuesInsideAndBeyondTheLists) {
  StrategyScenario row{
      .name = "accessors",
      .script = v5(kTrades +
                   "cs = strategy.closedtrades.size(0)\nos = strategy.opentrades.size(0)\n"
                   "cp = strategy.closedtrades.profit(na)\ncx = strategy.closedtrades.max_runup(na)\n"
                   "c1 = strategy.closedtrades.entry_price(0.9)\nc2 = strategy.closedtrades.entry_price(-1)\n"
                   "c3 = strategy.closedtrades.max_runup(-1)\nc4 = strategy.closedtrades.exit_comment(0)\n"
                   "c5 = strategy.closedtrades.exit_id(0)\nc6 = strategy.closedtrades.profit(5)\n"
                   "o1 = strategy.opentrades.entry_comment(0)\no2 = strategy.opentrades.entry_price(1)\n"
                   "o3 = strategy.opentrades.size(1)\no4 = strategy.opentrades.max_runup(trade_num = 0)\n"
                   "o5 = strategy.opentrades.profit(0)\no6 = strategy.opentrades.entry_id(0)\n"
                   "o7 = strategy.opentrades.max_drawdown(0)\n"
                   "q0 = strategy.default_entry_qty(0)\nq1 = strategy.default_entry_qty(-5)\n"
                   "q2 = strategy.default_entry_qty(na)\nq3 = strategy.default_entry_qty(fill_price = 10)"),
      .candles = daily_candles({{100, 100, 100, 100}, {100, 100, 100, 100}, {90, 90, 90, 90}, {95, 99, 94, 97}}),
      .mintick = 0.01,
      .mincontract = 1,
  };
  // The size is negative because the trade is a short, and 90 is the exit price: (100 - 90) * 2 =
  // 20.
  row.trades = {testing::ExpectedTrade{"S", "Close entry(s) order S", -2, 90, 20, std::nullopt}};
  // The open long of 1 entered at 95, the open of the last candle (95, 99, 94, 97). Its profit is
  // 97 - 95 = 2 at the close, its run-up 99 - 95 = 4 at the high and its drawdown 95 - 94 = 1 at
  // the low. The default quantity is na for a fill price that is zero, negative or na.
  row.values = {"cs=-2.0", "os=1.0", "cp=20.0", "cx=0.0", "c1=100.0", "c2=Na", "c3=0.0",
                "c4=Na", "c5=String(\"Close entry(s) order S\")", "c6=0.0", "o1=String(\"c\")", "o2=Na",
                "o3=0.0", "o4=4.0", "o5=2.0", "o6=String(\"L\")", "o7=1.0", "q0=Na", "q1=Na", "q2=Na",
                "q3=1.0"};
  testing::run_strategy_scenario(row);
}

// Each call gets a script and a run of its own, since a scenario row expects one error. The single
// bar holds no trades, so the errors come from the arguments alone.
TEST(TradeAccessorsTest, Messages) {
  // These accessors take their index by position only and reject trade_num as a name. max_runup is
  // not in the list because it accepts that name, as the test above shows with trade_num = 0.
  const char* indexed[] = {
      "strategy.opentrades.size",          "strategy.opentrades.entry_id",
      "strategy.opentrades.entry_comment", "strategy.opentrades.entry_time",
      "strategy.opentrades.entry_price",   "strategy.opentrades.entry_bar_index",
      "strategy.opentrades.commission",    "strategy.opentrades.profit",
      "strategy.opentrades.profit_percent", "strategy.closedtrades.size",
      "strategy.closedtrades.entry_id",    "strategy.closedtrades.exit_id",
      "strategy.closedtrades.entry_comment", "strategy.closedtrades.exit_comment",
      "strategy.closedtrades.entry_time",  "strategy.closedtrades.exit_time",
      "strategy.closedtrades.entry_price", "strategy.closedtrades.exit_price",
      "strategy.closedtrades.entry_bar_index", "strategy.closedtrades.exit_bar_index",
      "strategy.closedtrades.commission",  "strategy.closedtrades.profit",
      "strategy.closedtrades.profit_percent",
  };
  struct Case {
    std::string call, message;
  };
  std::vector<Case> cases;
  for (const char* name : indexed)
    cases.push_back({std::string(name) + "(trade_num = 0)", std::string(name) + "() expects an index"});
  cases.push_back({"strategy.closedtrades.max_runup()", "trade excursion accessor expects a trade_num"});
  cases.push_back({"strategy.default_entry_qty()", "strategy.default_entry_qty requires exactly one fill_price argument"});
  cases.push_back({"strategy.default_entry_qty(1, 2)",
                   "strategy.default_entry_qty requires exactly one fill_price argument"});
  cases.push_back({"strategy.default_entry_qty(price = 10)",
                   "strategy.default_entry_qty does not accept argument price; expected fill_price"});
  // The argument count is right here; the call fails when the array is converted to an index.
  cases.push_back({"strategy.closedtrades.profit(array.new_float(1))", "cannot coerce array to number"});
  // 9 open-trade names, 14 closed-trade names and the 5 calls added singly. Update the count when
  // a name or a case is added.
  EXPECT_EQ(cases.size(), 28u);
  for (const Case& c : cases) {
    StrategyScenario row;
    row.name = c.call;
    row.script = v5("x = " + c.call);
    row.candles = flat_candles({100});
    row.error = c.message;
    testing::run_strategy_scenario(row);
  }
}

// The script sets total, wins and back to zero on every bar, so the values after the last bar need
// the sum over all 19 trades. A run that reuses earlier loop work must still end with the same
// numbers as one that walks the whole list each time.
TEST(TradeAccessorsTest, LoopReuseGivesTheSameTotals) {
  // A trade closes on every other bar; the loops sum what the closed trades hold. Trade j enters at the close
  // of bar 2j+1 and exits at that of bar 2j+2 (flat candles): 19 trades by bar 39, whose price differences sum
  // to 1 with 7 gains, and whose exit prices sum to 1997.
  const std::string script = v5(
      "if bar_index % 2 == 0\n    strategy.entry(\"L\", strategy.long)\nelse\n    strategy.close(\"L\")\n"
      "total = 0.0\nwins = 0\nfor i = 0 to strategy.closedtrades - 1\n"
      "    total := total + strategy.closedtrades.profit(i)\n"
      "    if strategy.closedtrades.profit(i) > 0\n        wins := wins + 1\n"
      "back = 0.0\nfor j = 0 to strategy.closedtrades - 1\n    back := back + strategy.closedtrades.exit_price(j - 0)\n");
  std::vector<double> closes;
  // Each close differs from the one before by +7 or -4: 100, 107, 103, 110, 106, 102, 109. The
  // first trade goes from 107 to 103 and loses 4, the third from 102 to 109 and gains 7. In all, 7
  // * 7 - 12 * 4 = 1. Whole prices keep the sums exact.
  for (int k = 0; k < 40; ++k) closes.push_back(100 + (k * 7) % 11);
  const std::vector<std::string> values = {"total=1.0", "wins=7.0", "back=1997.0"};
  // Both runs are held to the same fixed values, not just to each other, so an error common to
  // both would show. The trade list is not compared, as the row names no trades.
  for (bool reuse : {true, false}) {
    StrategyScenario row{.name = reuse ? "with reuse" : "without reuse",
                         .script = script,
                         .candles = flat_candles(closes),
                         .mintick = 0.01,
                         .mincontract = 1,
                         .reuse_closed_trade_loops = reuse,
                         .check_trades = false};
    row.values = values;
    testing::run_strategy_scenario(row);
  }
}

// Parses the loop behind declarations of the names the cases use and analyses the first top-level
// for. An empty result means that the analysis refused the loop; a parse error or a missing loop
// also returns empty but records a test failure first. The parsed program ends with this call, so
// the result must own its names.
std::optional<ClosedTradesLoopAnalysis> analyze(const std::string& loop) {
  auto program = parse_script("//@version=5\nstrategy(\"s\")\ntotal = 0.0\nt = 0.0\nn = 0.0\ny = 0.0\na = 0.0\nx = 0.0\n" + loop);
  EXPECT_TRUE(program) << loop << (program ? "" : program.error().to_string());
  if (!program) return std::nullopt;
  for (const Statement& s : program->statements)
    if (const For* f = s.get_if<For>()) return analyze_closed_trades_loop(*f);
  ADD_FAILURE() << "no for loop in " << loop;
  return std::nullopt;
}

TEST(TradeAccessorsTest, ClosedTradesLoopAnalysis) {
  // present tells whether the analysis accepts the loop at all, incremental whether it also marks
  // it as one that can be continued. inputs and outputs are space-separated names.
  struct Case {
    std::string loop;
    bool present;
    bool incremental;
    std::string inputs, outputs;
  };
  // The loop counter counts as an output. In the math.max case x is written before y reads it, so
  // x is an output but no input, while a is only read. Accepted but not incremental are an index
  // of i - 1, a body that reads the closed-trade count and a start at 1. Refused are a nested
  // loop, a break, a var declaration, a history read, ta.sma, a fixed upper bound and a read of
  // strategy.position_size.
  const Case cases[] = {
      {"for i = 0 to strategy.closedtrades - 1\n    total := total + strategy.closedtrades.profit(i)", true, true,
       "total", "i total"},
      {"for i = 0 to strategy.closedtrades - 1\n    total := total + strategy.closedtrades.profit(i - 1)", true,
       false, "total", "i total"},
      {"for i = 0 to strategy.closedtrades - 1\n    n := strategy.closedtrades", true, false, "", "i n"},
      {"for i = 1 to strategy.closedtrades - 1\n    total := total + strategy.closedtrades.profit(i)", true, false,
       "total", "i total"},
      {"for i = 0 to strategy.closedtrades - 1\n    x = math.max(a, strategy.closedtrades.size(i))\n    y := x", true,
       true, "a", "i x y"},
      {"for i = 0 to strategy.closedtrades - 1\n    for j = 0 to 1\n        t := j", false, false, "", ""},
      {"for i = 0 to strategy.closedtrades - 1\n    if i > 2\n        break", false, false, "", ""},
      {"for i = 0 to strategy.closedtrades - 1\n    var t = 0", false, false, "", ""},
      {"for i = 0 to strategy.closedtrades - 1\n    t := x[1]", false, false, "", ""},
      {"for i = 0 to strategy.closedtrades - 1\n    t := ta.sma(close, 2)", false, false, "", ""},
      {"for i = 0 to 10\n    t := t + i", false, false, "", ""},
      {"for i = 0 to strategy.closedtrades - 1\n    t := strategy.position_size", false, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    auto got = analyze(c.loop);
    ASSERT_EQ(got.has_value(), c.present);
    // A refused loop has no result to read, so the last three fields of its row are not compared.
    if (!got) continue;
    EXPECT_EQ(got->incremental, c.incremental);
    auto join = [](const std::vector<std::string>& names) {
      std::string out;
      for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
      return out;
    };
    // The joined text is compared as a whole, so the order of the names matters as well as the
    // set.
    EXPECT_EQ(join(got->inputs), c.inputs);
    EXPECT_EQ(join(got->outputs), c.outputs);
  }
}

}  // namespace
}  // namespace duru

// Builtins that read the earlier values of an argument see the same past whether the argument is a named
// variable (whose past is kept under its name) or an expression (whose past is kept in its slot, and only for
// the nodes the engine records): whole scripts through the bar driver and the builtin library.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "builtins/ta/series_events.hpp"
#include "indicator_runs.hpp"

namespace duru {
namespace {

using testing::Bar;
using testing::candle_text;
using testing::run_values;

// Sixteen bars whose closes and opens move both ways, so that windows, crossings and events all change.
std::vector<Bar> wavy_bars() {
  std::vector<Bar> bars;
  for (int i = 0; i < 16; ++i) {
    const double close = 10 + (i * 7 % 5) + i * 0.5;
    const double open = close - ((i % 3) - 1) * 1.5;
    bars.push_back({open, std::max(open, close) + 1, std::min(open, close) - 1, close, 1.0 + i % 4});
  }
  return bars;
}

// Per bar, the values of the variables, in the order asked.
std::vector<std::vector<std::string>> columns_by_bar(const std::string& text) {
  std::vector<std::vector<std::string>> bars;
  std::istringstream per_bar(text);
  std::string bar;
  while (per_bar >> bar) {
    std::vector<std::string> values;
    std::istringstream fields(bar);
    std::string v;
    while (std::getline(fields, v, '|')) values.push_back(v);
    bars.push_back(values);
  }
  return bars;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
  return text;
}

// Calls with S standing for the argument whose past they may read: every class of reader, the first
// positional argument and later ones, named arguments, and calls that read nothing of their arguments'
// pasts.
const char* const kCalls[] = {
    "ta.sma(S, 3)",
    "ta.ema(S, 3)",
    "ta.wma(S, 3)",
    "ta.hma(S, 4)",
    "ta.alma(S, 4, 0.85, 6)",
    "ta.swma(S)",
    "ta.vwma(S, 3)",
    "ta.dema(S, 2)",
    "ta.tema(S, 2)",
    "ta.trima(S, 3)",
    "ta.stdev(S, 3)",
    "ta.variance(S, 3)",
    "ta.dev(S, 3)",
    "ta.roc(S, 2)",
    "ta.cmo(S, 3)",
    "ta.mfi(S, 3)",
    "ta.cci(S, 3)",
    "ta.cog(S, 3)",
    "ta.tsi(S, 2, 3)",
    "ta.bbw(S, 3, 2)",
    "ta.kcw(S, 3, 2)",
    "ta.change(S, 2)",
    "ta.mom(S, 2)",
    "ta.highest(S, 3)",
    "ta.lowest(S, 3)",
    "ta.highestbars(S, 3)",
    "ta.lowestbars(S, 3)",
    "ta.lowestbars(length = 3, source = S)",
    "ta.highestbars(source = S, length = 3)",
    "ta.range(S, 3)",
    "ta.sum(S, 3)",
    "ta.median(S, 3)",
    "ta.median(length = 3, source = S)",
    "ta.mode(S, 3)",
    "ta.linreg(S, 3, 0)",
    "ta.percentrank(S, 3)",
    "ta.percentrank(source = S, length = 3)",
    "ta.percentile_nearest_rank(S, 3, 50)",
    "ta.correlation(S, close, 3)",
    "ta.correlation(close, S, 3)",
    "ta.stoch(close, S + 1, S - 1, 3) + ta.stoch(S, high, low, 3)",
    "ta.crossover(S, close) ? 1 : 0",
    "ta.crossunder(close, S) ? 1 : 0",
    "ta.rising(S, 2) ? 1 : 0",
    "ta.falling(S, 1) ? 1 : 0",
    "ta.barssince(S > 13)",
    "ta.valuewhen(S > 13, S, 1)",
    "ta.valuewhen(source = S, condition = S > 14, occurrence = 0)",
    "ta.pivothigh(S, 1, 1)",
    "offset(S, 2)",
    "ta.cum(S)",
    "nz(ta.rsi(S, 2))",
};

// Argument expressions of different kinds: operators, a conditional, a builtin call that reads nothing of its
// own arguments' pasts, a script function's call, and a history reference.
const char* const kSources[] = {
    "close * 2 - open",
    "close > open ? close : open",
    "ta.sma(close, 2)",
    "twice(close) - open",
    "close[1]",
};

TEST(ArgumentPasts, AnExpressionArgumentHasThePastOfTheVariableHoldingIt) {
  const std::string candles = candle_text(wavy_bars());
  // Whether each call gave a value on some bar for some argument (with close[1], na on the first bar, the
  // readers of the whole past never do).
  std::vector<bool> any_value(std::size(kCalls), false);
  for (unsigned version : {5u, 6u}) {
    for (const char* source : kSources) {
      std::string body = "twice(x) => x * 2\ns = " + std::string(source) + "\n";
      std::string vars;
      for (std::size_t i = 0; i < std::size(kCalls); ++i) {
        const std::string k = std::to_string(i);
        body += "a" + k + " = " + replace_all(kCalls[i], "S", "s") + "\n";
        body += "b" + k + " = " + replace_all(kCalls[i], "S", "(" + std::string(source) + ")") + "\n";
        vars += (i ? "," : "") + ("a" + k) + ",b" + k;
      }
      const std::string text = run_values(body, candles, vars, version);
      ASSERT_EQ(text.find("error"), std::string::npos) << text;
      const auto bars = columns_by_bar(text);
      ASSERT_EQ(bars.size(), 16u) << text;
      for (std::size_t i = 0; i < std::size(kCalls); ++i) {
        for (std::size_t bar = 0; bar < bars.size(); ++bar) {
          ASSERT_EQ(bars[bar].size(), 2 * std::size(kCalls));
          EXPECT_EQ(bars[bar][2 * i], bars[bar][2 * i + 1])
              << kCalls[i] << " of " << source << " on bar " << bar << " in version " << version;
          if (bars[bar][2 * i] != "na") any_value[i] = true;
        }
      }
    }
  }
  for (std::size_t i = 0; i < std::size(kCalls); ++i) EXPECT_TRUE(any_value[i]) << kCalls[i] << " never has a value";
}

// A call's own past: a history reference to a call, fixnan and cum carrying their results forward, and the
// same inside a script function called from two places (one slot per call site).
TEST(ArgumentPasts, CallsReadTheirOwnPastPerCallSite) {
  const std::string candles = candle_text(testing::flat_bars({10, 12, 11, 15, 9, 14}));
  const std::string body =
      "f(x) => ta.sma(x, 2)\n"
      "g(x) => f(x)[1]\n"
      "keep(x) => ta.fixnan(x > 11 ? x : na) + ta.cum(x)\n"
      "m = f(close)\n"
      "n = f(close * 2)\n"
      "a = f(close)[1]\n"
      "b = m[1]\n"
      "c = g(close)\n"
      "d = g(close * 2)\n"
      "e = n[1]\n"
      "p = keep(close)\n"
      "q = keep(close + 1)\n"
      "r = ta.fixnan(close > 11 ? close : na)\n";
  EXPECT_EQ(run_values(body, candles, "a,b,c,d,e,p,q,r"),
            "na|na|na|na|na|na|na|na "
            "na|na|na|na|na|34.0|37.0|12.0 "
            "11.0|11.0|11.0|22.0|22.0|45.0|48.0|12.0 "
            "11.5|11.5|11.5|23.0|23.0|63.0|68.0|15.0 "
            "13.0|13.0|13.0|26.0|26.0|72.0|78.0|15.0 "
            "12.0|12.0|12.0|24.0|24.0|85.0|92.0|14.0");
}

// A reader inside a script function keeps the past of its argument per call site: the function called from
// two places gives what the reader gives written out at each place.
TEST(ArgumentPasts, ReadersInsideAFunctionKeepOnePastPerCallSite) {
  const std::string candles = candle_text(wavy_bars());
  const std::string body =
      "w(x) => ta.wma(x * 2, 3) + ta.change(x - 1, 2) + (ta.crossover(x + 1, open) ? 1 : 0)\n"
      "u1 = w(close)\n"
      "u2 = w(open)\n"
      "v1 = ta.wma(close * 2, 3) + ta.change(close - 1, 2) + (ta.crossover(close + 1, open) ? 1 : 0)\n"
      "v2 = ta.wma(open * 2, 3) + ta.change(open - 1, 2) + (ta.crossover(open + 1, open) ? 1 : 0)\n";
  for (unsigned version : {5u, 6u}) {
    const std::string text = run_values(body, candles, "u1,v1,u2,v2", version);
    const auto bars = columns_by_bar(text);
    ASSERT_EQ(bars.size(), 16u) << text;
    for (std::size_t bar = 0; bar < bars.size(); ++bar) {
      ASSERT_EQ(bars[bar].size(), 4u) << text;
      EXPECT_EQ(bars[bar][0], bars[bar][1]) << "bar " << bar << " in version " << version;
      EXPECT_EQ(bars[bar][2], bars[bar][3]) << "bar " << bar << " in version " << version;
    }
    EXPECT_NE(bars.back()[0], "na") << text;
    EXPECT_NE(bars.back()[0], bars.back()[2]) << text;
  }
}

// Should the analysis that decides which nodes are recorded ever miss an argument whose past a handler reads,
// the read fails in every build with an error naming the builtin, instead of answering from whatever the
// argument's slot holds.
TEST(ArgumentPasts, ReadingThePastOfAnUnrecordedArgumentFails) {
  testing::EvalHarness h("ta.barssince(close < open)", testing::HarnessOptions{5});
  ASSERT_TRUE(h.parsed());
  testing::route(h.services(), {"ta.barssince", builtin_ta_barssince});
  Engine& e = h.engine();
  const Expression& condition = *h.expression().as<Call>().args[0].value;
  ASSERT_LT(condition.id, e.node_flags.size());
  ASSERT_TRUE(e.node_flags[condition.id]) << "the analysis records the condition";
  // The condition held on the previous bar (it does not on the harness bar).
  e.store.ensure_slot(condition.id);
  e.store.slot_histories[condition.id].push_back(Value::boolean(true));
  EXPECT_EQ(h.eval(), "Number(1.0)");
  e.node_flags[condition.id] = 0;
  EXPECT_EQ(h.eval(),
            "error: engine fault: ta.barssince read the past of an argument whose values are not recorded");
}

}  // namespace
}  // namespace duru

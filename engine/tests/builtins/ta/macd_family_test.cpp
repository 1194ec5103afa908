// MACD, TSI and the Schaff trend cycle over small candle tables through the run view, the column averages
// they share, their messages, and re-runs of a bar.
#include "builtins/ta/macd_family.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "indicator_runs.hpp"

namespace duru {
namespace {

using testing::Bar;
using testing::candle_text;
using testing::flat_bars;
using testing::run_values;

// Pins the MACD family to worked numbers at two levels. Script cases go through the run command,
// where values arrive as text per bar, while the column functions and kernels are called directly
// on small vectors. The two levels have separate expectations because handlers and kernels differ
// in warm-up and in how they treat na. Re-runs use the evaluation harness, with single runs of the
// same final candles as the reference.
const double nan = std::nan("");

std::string texts(const std::vector<double>& column) {
  std::string out;
  for (double x : column) out += (out.empty() ? "" : " ") + (std::isnan(x) ? std::string("na") : format_number(x));
  return out;
}

TEST(MacdFamily, ValuesBarByBar) {
  struct Case {
    const char* body;
    std::vector<Bar> bars;
    const char* vars;
    const char* expected;
  };
  // In the first case the fast average starts on bar 1 at 1.5, and the slow one takes in closes
  // only from that bar, starting on bar 3 at (2 + 4 + 8) / 3. The signal needs two differences, so
  // the first tuple comes on bar 4. A skipped bar delays this by one. A restart on bar 2 moves it
  // to bar 6, where closes four times as large give 4 * 2.46296 = 9.85185. For the TSI, unchanged
  // closes give na, as there is no momentum to divide by.
  const Case cases[] = {
      {"[m, s, h] = ta.macd(close, 2, 3, 2)\n", flat_bars({1, 2, 4, 8, 16, 32}), "m,s,h",
       "na|na|na na|na|na na|na|na na|na|na 2.462962962962962|2.0925925925925917|0.37037037037037024 "
       "4.432098765432098|3.652263374485596|0.7798353909465021"},
      // An na source, and a length of 0, leave the state as it was.
      {"x = bar_index == 4 ? na : close\n[m, s, h] = macd(x, 2, 3, 2)\n", flat_bars({1, 2, 4, 8, 100, 16, 32}), "m",
       "na na na na na 2.462962962962962 4.432098765432098"},
      {"[m, s, h] = ta.macd(close, bar_index == 4 ? 0 : 2, 3, 2)\n", flat_bars({1, 2, 4, 8, 100, 16, 32}), "m",
       "na na na na na 2.462962962962962 4.432098765432098"},
      // Another length restarts all three averages.
      {"[m, s, h] = ta.macd(close, bar_index < 2 ? 1 : 2, 3, 2)\n", flat_bars({1, 2, 4, 8, 16, 32, 64}), "m",
       "na na na na na na 9.851851851851848"},
      {"r = ta.tsi(close, 2, 2)\n", flat_bars({1, 2, 4, 3, 5}), "r", "na na na 50.00000000000001 67.44186046511628"},
      {"r = tsi(close, 1, 1)\n", flat_bars({3, 3, 3}), "r", "na na na"},
      {"x = bar_index == 1 ? na : close\nr = ta.tsi(x, 1, 1)\n", flat_bars({1, 2, 4, 3}), "r", "na na na na"},
      {"r = ta.tsi(close, 0, 1)\n", flat_bars({1, 2, 4}), "r", "na na na"},
      {"r = ta.stc(close, 2, 3, 2, 2, 2)\n", flat_bars({5, 5, 5, 5, 5, 5, 5}), "r", "na na na na na na 0.0"},
      {"r = stc(close, 2, 3, 2, 2, 0)\n", flat_bars({5, 5, 5, 5, 5, 5, 5}), "r", "na na na na na na na"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_values(c.body, candle_text(c.bars), c.vars), c.expected) << c.body;
}

// With lengths 12, 26 and 9 over rising closes, MACD is na on bar indexes 0 to 43 and a tuple from 44.
TEST(MacdFamily, StandardLengthsGiveTheFirstTupleOnBar44) {
  // The first tuple's index is the sum of the three warm-ups, 11 + 25 + 8 = 44, because each
  // average starts on values of the one before it.
  std::vector<double> closes;
  for (int i = 0; i < 50; ++i) closes.push_back(100 + i);
  std::istringstream bars(run_values("[m, s, h] = ta.macd(close, 12, 26, 9)\nd = h - (m - s)\n",
                                     candle_text(flat_bars(closes)), "m,s,d"));
  std::string bar;
  for (int i = 0; bars >> bar; ++i) {
    if (i < 44) {
      EXPECT_EQ(bar, "na|na|na") << i;
    } else {
      EXPECT_EQ(bar.find("na"), std::string::npos) << i << " " << bar;
      // The last field is d, so this requires the histogram to be exactly MACD minus signal, with
      // no rounding left over.
      EXPECT_EQ(bar.substr(bar.rfind('|')), "|0.0") << i;
    }
  }
}

// The average skips NaN while it gathers its start: 1 and 2 give 1.5 on index 2, then 1.5 + 2/3 *
// (3 - 1.5) = 2.5. The stochastic gives 0 for a window without range, and na as long as a NaN is
// inside the window. A difference is as long as the shorter column.
TEST(MacdFamily, ColumnAverages) {
  EXPECT_EQ(texts(series_ema(std::vector<double>{1, nan, 2, 3, 4}, 2)), "na na 1.5 2.5 3.5");
  EXPECT_EQ(texts(series_ema(std::vector<double>{1, 2}, 0)), "na na");
  EXPECT_EQ(texts(series_self_stochastic(std::vector<double>{1, 3, 2, 2, nan, 5}, 2)), "na 100.0 0.0 0.0 na na");
  EXPECT_EQ(texts(series_self_stochastic(std::vector<double>{1, 2}, 3)), "na na");
  EXPECT_EQ(texts(column_difference(std::vector<double>{5, nan, 1}, std::vector<double>{1, 2})), "4.0 na");
}

// The first missing argument is the one reported, and the bare names report themselves with the
// "ta." prefix. A signal length passed as signal = 9 still counts as missing.
TEST(MacdFamily, Messages) {
  const std::string candles = candle_text(flat_bars({1}));
  const std::pair<const char*, const char*> cases[] = {
      {"ta.macd()", "ta.macd() expects a source argument"},
      {"ta.macd(close)", "ta.macd() expects a fast length"},
      {"macd(close, 12)", "ta.macd() expects a slow length"},
      {"ta.macd(close, 12, 26, signal = 9)", "ta.macd() expects a signal length"},
      {"ta.tsi()", "ta.tsi() expects a source argument"},
      {"ta.tsi(close)", "ta.tsi() expects a short length argument"},
      {"tsi(close, 2)", "ta.tsi() expects a long length argument"},
      {"ta.stc()", "ta.stc() expects a source argument"},
      {"ta.stc(close)", "ta.stc() expects a fast length argument"},
      {"ta.stc(close, 1)", "ta.stc() expects a slow length argument"},
      {"ta.stc(close, 1, 2)", "ta.stc() expects a cycle length argument"},
      {"ta.stc(close, 1, 2, 3)", "ta.stc() expects a first smoothing length argument"},
      {"stc(close, 1, 2, 3, 4)", "ta.stc() expects a second smoothing length argument"},
  };
  for (const auto& [call, message] : cases)
    EXPECT_EQ(run_values(std::string("r = ") + call + "\n", candles, "r"), std::string("error: ") + message) << call;
}

TEST(MacdFamily, ReRunsComputeFromTheStateAsTheBarBegan) {
  const std::vector<testing::Route> routes = {{"ta.macd", builtin_ta_macd}};
  std::vector<std::vector<Bar>> once, reruns;
  for (double c : {1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 5.0}) {
    once.push_back({{c, c, c, c, 1}});
    // The final run repeats the candle of the single run, so a difference can come only from state
    // left behind by the runs with 7 and c * 3.
    reruns.push_back({{7, 7, 7, 7, 1}, {c * 3, c * 3, c * 3, c * 3, 1}, {c, c, c, c, 1}});
  }
  const std::string expected = testing::run_bars_with_reruns("ta.macd(close, 2, 3, 2)", routes, once);
  // Shows that the reference holds values: an error text would be equal on both sides and let the
  // comparison below pass.
  EXPECT_EQ(expected.substr(0, 12), "na na na na ");
  EXPECT_EQ(testing::run_bars_with_reruns("ta.macd(close, 2, 3, 2)", routes, reruns), expected);
}

// The kernels: the slow average starts with the column (not with the fast one), members without a value are
// Na, zero lengths give Na tuples, and an na only makes the TSI momenta next to it NaN.
TEST(MacdFamily, Kernels) {
  // short_value writes Na as "na" but a NaN number as "NaN", so the expected texts also check that
  // absent members are truly Na.
  auto tuples = [](const std::vector<Value>& column) {
    std::string out;
    for (const Value& v : column) out += (out.empty() ? "" : " ") + testing::short_value(v);
    return out;
  };
  // Here the slow average starts on index 2 at (1 + 2 + 4) / 3, which gives 3.16667 - 2.33333 =
  // 0.83333 there, two bars before the handler's first tuple for the same closes.
  EXPECT_EQ(tuples(series_macd(std::vector<double>{1, 2, 4, 8, 16}, 2, 3, 2)),
            "(na, na, na) (na, na, na) (0.833333333333333, na, na) "
            "(1.2222222222222214, 1.0277777777777772, 0.1944444444444442) "
            "(2.212962962962962, 1.8179012345679002, 0.3950617283950617)");
  EXPECT_EQ(tuples(series_macd(std::vector<double>{1, 2}, 2, 0, 2)), "(na, na, na) (na, na, na)");
  // The NaN spoils the momenta on indexes 2 and 3 only. The averages start from the momenta 1 and
  // -1 on indexes 1 and 4, giving 0, and the next momentum of 2 gives 100 * 1.33333 / 1.66667 =
  // 80.
  EXPECT_EQ(texts(series_tsi(std::vector<double>{1, 2, nan, 4, 3, 5, 6}, 1, 2)), "na na na na 0.0 80.0 90.9090909090909");
  EXPECT_EQ(texts(series_tsi(std::vector<double>{5}, 1, 1)), "na");
  EXPECT_EQ(texts(series_tsi(std::vector<double>{1, 2, 3}, 0, 1)), "na na na");
}

}  // namespace
}  // namespace duru

// The momentum oscillators over small candle tables through the run view, their messages, the sampled
// change of version 5 and 6 code, and re-runs of a bar.
#include "builtins/ta/oscillators.hpp"

#include <gtest/gtest.h>

#include "indicator_runs.hpp"

namespace duru {
namespace {

using testing::Bar;
using testing::candle_text;
using testing::flat_bars;
using testing::hlc_bars;
using testing::run_values;

struct Case {
  const char* body;
  std::vector<Bar> bars;
  const char* expected;  // per bar, the value of `r`
};

TEST(Oscillators, ValuesBarByBar) {
  const auto rising = flat_bars({1, 2, 3, 2, 3, 4});
  const auto hlc = hlc_bars({{3, 1, 2}, {4, 2, 3}, {5, 3, 4}});
  const Case cases[] = {
      {"r = ta.rsi(close, 3)\n", rising, "na na na 66.66666666666666 77.77777777777777 85.18518518518519"},
      {"r = rsi(close, 3)\n", flat_bars({5, 5, 5, 5, 5}), "na na na 100.0 100.0"},
      {"r = ta.rsi(close, 2)\n", flat_bars({5, 4, 3, 2}), "na na 0.0 0.0"},
      // na sources during the warm-up are skipped: the first value still needs two changes.
      {"x = bar_index == 1 ? na : close\nr = ta.rsi(x, 2)\n", flat_bars({1, 2, 3, 4, 5}), "na na na 100.0 100.0"},
      // A length of 0 gives na without evaluating the source; 2.9 counts as 2.
      {"r = ta.rsi(nosuch(), 0)\n", flat_bars({1, 2}), "na na"},
      {"r = ta.rsi(nosuch(), -3)\n", flat_bars({1, 2}), "na na"},
      {"r = ta.rsi(close, 2.9)\n", flat_bars({5, 4, 3}), "na na 0.0"},
      {"r = ta.cmo(close, 3)\n", flat_bars({1, 2, 3, 2}), "na na na 33.333333333333336"},
      {"r = cmo(close, 2)\n", flat_bars({2, 2, 2}), "na na 0.0"},
      {"x = bar_index == 0 ? na : close\nr = ta.cmo(x, 1)\n", flat_bars({2, 3, 2}), "na na -100.0"},
      {"r = ta.mfi(close, 2)\n", flat_bars({2, 2, 2}), "na na 50.0"},
      {"r = ta.mfi(close, 2)\n", flat_bars({1, 2, 3}), "na na 100.0"},
      {"r = mfi(close, 2)\n", flat_bars({3, 2, 1}), "na na 0.0"},
      {"r = ta.mfi(close, 2)\n", {{1, 1, 1, 1, 5}, {2, 2, 2, 2, 1}, {1, 1, 1, 1, 3}}, "na na 39.99999999999999"},
      {"r = ta.roc(close, 1)\n", flat_bars({2, 3, 0, 4}), "na 50.0 -100.0 na"},
      {"r = roc(close, 2)\n", flat_bars({1e-13, 3, 4}), "na na na"},
      {"r = ta.change(close)\n", flat_bars({1, 3, 6}), "na 2.0 3.0"},
      {"r = ta.change(close, 2)\n", flat_bars({1, 3, 6}), "na na 5.0"},
      {"r = ta.mom(close, 2)\n", flat_bars({1, 3, 6}), "na na 5.0"},
      {"r = momentum(close, 1)\n", flat_bars({1, 3, 6}), "na 2.0 3.0"},
      {"r = ta.change(close > 2)\n", flat_bars({1, 3, 2}), "na 1.0 -1.0"},
      // A length that truncates to 0 has nothing to compare with: na, for every form.
      {"r = ta.change(close, 0)\n", flat_bars({1, 3, 6}), "na na na"},
      {"r = ta.change(close > 2, 0.5)\n", flat_bars({1, 3, 6}), "na na na"},
      {"r = ta.mom(close, 0)\n", flat_bars({1, 3, 6}), "na na na"},
      {"r = momentum(close, -1)\n", flat_bars({1, 3, 6}), "na na na"},
      {"r = ta.change(close, 5)\n", flat_bars({1, 3, 6}), "na na na"},
      {"r = ta.stoch(close, high, low, 3)\n", hlc, "na na 75.0"},
      {"r = stoch(close, high, low, 1)\n", flat_bars({1, 2}), "na na"},
      {"h = bar_index == 0 ? na : high\nr = ta.stoch(close, h, low, 2)\n", hlc, "na 66.66666666666666 66.66666666666666"},
      {"r = ta.wpr(2)\n", hlc, "na -33.33333333333333 -33.33333333333333"},
      {"r = wpr(2)\n", flat_bars({1, 1, 1}), "na 0.0 0.0"},
      {"r = ta.cci(close, 3)\n", flat_bars({1, 2, 3}), "na na 100.00000000000001"},
      {"r = cci(close, 2)\n", flat_bars({4, 4}), "na 0.0"},
      {"r = ta.cog(close, 3)\n", flat_bars({1, 2, 3}), "na na -1.6666666666666667"},
      {"r = cog(close - 2, 2)\n", flat_bars({1, 3}), "na na"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_values(c.body, candle_text(c.bars), "r"), c.expected) << c.body;
}

// Version 5 and 6 compare with what the call itself saw at least `length` bars back; version 4 with the
// source's own history.
TEST(Oscillators, SampledChangeSkipsBarsWithoutAnEvaluation) {
  const std::string candles = candle_text(flat_bars({1, 2, 4, 8, 16}));
  const char* body = "r = bar_index % 2 == 0 ? %s(close) : na\n";
  auto script = [&](const char* name) {
    std::string s = body;
    return s.replace(s.find("%s"), 2, name);
  };
  EXPECT_EQ(run_values(script("ta.change"), candles, "r", 5), "na na 3.0 na 12.0");
  EXPECT_EQ(run_values(script("ta.change"), candles, "r", 6), "na na 3.0 na 12.0");
  EXPECT_EQ(run_values(script("ta.mom"), candles, "r", 5), "na na 2.0 na 8.0");
  EXPECT_EQ(run_values(script("change"), candles, "r", 4), "na na 2.0 na 8.0");
}

TEST(Oscillators, SampledChangeKeepsOneSampleBeyondTheHorizon) {
  ChangeSampleState state;
  EXPECT_TRUE(std::isnan(change_sample_step(state, 1, 1, 0, 5)));  // nothing committed yet
  EXPECT_EQ(change_sample_step(state, 2, 1, 10, 5), 1.0);
  // Horizon 5 on bar 20: bar 0 is dropped because bar 10 is at or before the cutoff.
  EXPECT_TRUE(std::isnan(change_sample_step(state, 7, 12, 20, 5)));
  ASSERT_EQ(state.samples.size(), 1u);
  EXPECT_EQ(state.samples.front().bar, 10u);
  // The one sample at or before the cutoff stays reachable.
  EXPECT_EQ(change_sample_step(state, 9, 5, 21, 5), 7.0);
  // Within a bar the last evaluation wins.
  EXPECT_EQ(change_sample_step(state, 10, 1, 31, 5), 1.0);
  EXPECT_EQ(change_sample_step(state, 12, 1, 31, 5), 3.0);
  EXPECT_EQ(change_sample_step(state, 20, 1, 32, 5), 8.0);
  EXPECT_EQ(state.samples.size(), 2u);
}

TEST(Oscillators, Messages) {
  const std::string candles = candle_text(flat_bars({1}));
  const std::pair<const char*, const char*> cases[] = {
      {"ta.rsi()", "ta.rsi() expects a source argument"},
      {"ta.rsi(close, length = 3)", "ta.rsi() expects a length argument"},
      {"ta.cmo(close)", "ta.cmo() expects a length argument"},
      {"cmo()", "ta.cmo() expects a source argument"},
      {"ta.mfi(close)", "ta.mfi() expects a length argument"},
      {"ta.roc()", "ta.roc() expects a source argument"},
      {"roc(close)", "ta.roc() expects a length argument"},
      {"ta.change()", "ta.change() expects a source argument"},
      {"ta.mom()", "ta.change() expects a source argument"},
      {"momentum()", "momentum() expects a source argument"},
      {"momentum(close)", "momentum() expects a length argument"},
      {"ta.stoch()", "ta.stoch() expects source argument"},
      {"ta.stoch(close)", "ta.stoch() expects peak argument"},
      {"ta.stoch(close, high)", "ta.stoch() expects valley argument"},
      {"stoch(close, high, low)", "ta.stoch() expects length argument"},
      {"ta.wpr()", "wpr() expects a length argument"},
      {"ta.cci(close)", "cci() expects a length argument"},
      {"ta.cci()", "cci() expects a source argument"},
      {"ta.cog(close)", "ta.cog() expects a length argument"},
      {"cog()", "ta.cog() expects a source argument"},
      {"ta.rsi(close, \"x\")", "failed to coerce string to number: invalid float literal"},
  };
  for (const auto& [call, message] : cases)
    EXPECT_EQ(run_values(std::string("r = ") + call + "\n", candles, "r"), std::string("error: ") + message) << call;
}

// A bar run four times with other prices before the final ones gives what the bar run once gives; the RSI
// state advances once per bar.
TEST(Oscillators, ReRunsComputeFromTheStateAsTheBarBegan) {
  const std::vector<testing::Route> routes = {{"ta.rsi", builtin_ta_rsi}, {"ta.change", builtin_ta_change_entry}};
  const std::vector<double> finals = {1, 2, 3, 2, 3, 4, 6};
  std::vector<std::vector<Bar>> once, reruns;
  for (double c : finals) {
    once.push_back({{c, c, c, c, 1}});
    reruns.push_back({{9, 9, 9, 9, 1}, {-4, -4, -4, -4, 1}, {c + 1, c + 1, c + 1, c + 1, 1}, {c, c, c, c, 1}});
  }
  for (const char* expression : {"ta.rsi(close, 3)", "ta.change(close, 2)"}) {
    const std::string expected = testing::run_bars_with_reruns(expression, routes, once);
    EXPECT_EQ(testing::run_bars_with_reruns(expression, routes, reruns), expected) << expression;
    EXPECT_NE(expected.find_first_not_of("na "), std::string::npos) << expression;
  }
}

}  // namespace
}  // namespace duru

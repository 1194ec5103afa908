// Builtin calls over a requested series, each a column over a five-bar context whose second close is na.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "request_run.hpp"
#include "setup/chart_binders.hpp"

namespace duru::testing {
namespace {

// Checks builtin calls over requested bars, mostly through tables that pair an expression with one
// text per bar. The shared five-bar context has an na close in second place, so each row also
// shows whether a call skips the gap, carries a value over it or loses its window to it. Further
// tests cover the version 4 round, a series without bars, and a full script run in which daily
// averages reach hourly chart rows.
const char* kV5 = "//@version=5\nindicator(\"t\")\n";

// Daily bars with closes 1, na, 2, 3, 4; each bar spans close - 1 to close + 1 (the na bar 0 to 2).
RequestedSeries five_days() {
  RequestedSeries context;
  context.key = RequestKey{"EX:AAA", "D"};
  const double closes[] = {1, std::numeric_limits<double>::quiet_NaN(), 2, 3, 4};
  for (int k = 0; k < 5; ++k) {
    // Only the close of the second bar is na; its open, high and low are built around 1, so range
    // calls such as ta.tr still give numbers there.
    const double c = closes[k], mid = std::isnan(c) ? 1 : c;
    // Open times count whole days from the epoch, a Thursday, so the dayofweek row, which adds one
    // day, starts at Friday, 6.
    context.bars.push_back(RequestedBar{k * 86400000LL, mid, mid + 1, mid - 1, c, 10.0 + k, (k + 1) * 86400000LL});
  }
  return context;
}

TEST(RequestedBuiltins, WholeSeriesCallsOverFiveBars) {
  // The na close affects calls differently. ta.sma(close, 2) needs two numbers in its window, so
  // it starts at bar 3 with (2 + 3) / 2 = 2.5. ta.ema(close, 3) passes over the gap, starting with
  // (1 + 2 + 3) / 3 = 2 and then (4 + 2) / 2 = 3. ta.cum shows na on that bar but keeps its total,
  // 1 + 2 = 3. In ta.kcw the width 4 is divided by close - 2, so bar 2 divides by zero and gives
  // na.
  expect_requested_columns(
      kV5,
      {
          {"ta.ema(close, 3)", "na na na 2.0 3.0"},
          {"ema(close, 0)", "na na na na na"},
          {"ta.cum(close)", "1.0 na 3.0 6.0 10.0"},
          {"ta.barssince(close > 2)", "na na na 0.0 0.0"},
          {"ta.barssince(close < 2)", "0.0 1.0 2.0 3.0 4.0"},
          {"ta.valuewhen(close > 1, close, 1)", "na na na 2.0 3.0"},
          {"ta.valuewhen(source = close, condition = close > 1, occurrence = 0)", "na na 2.0 3.0 4.0"},
          {"ta.sma(close, 2)", "na na na 2.5 3.5"},
          {"ta.sma(close, close > 2 ? 2 : 3)", "not handled"},
          {"ta.sma(source = close, length = 2)", "not handled"},
          {"ta.sma(str.tostring(close), 2)", "not handled"},
          {"ta.change(close)", "na na na 1.0 1.0"},
          {"ta.change(close, 2)", "na na 1.0 na 2.0"},
          {"ta.highest(high, 2)", "na 2.0 3.0 4.0 5.0"},
          {"ta.stdev(close, 2) * 4", "na na na 2.0 2.0"},
          {"ta.rising(close, 1)", "false false false true true"},
          {"ta.crossover(close, 2.5)", "false false false true false"},
          {"ta.tr()", "2.0 2.0 2.0 2.0 2.0"},
          {"ta.tr(false)", "na 2.0 2.0 2.0 2.0"},
          {"ta.atr(2)", "na 2.0 2.0 2.0 2.0"},
          {"ta.pivotlow(1, 1)", "na na 0.0 na na"},
          {"ta.pivothigh(close == 3 ? 9 : 0, 1, 1)", "na na na na 9.0"},
          {"ta.kcw(close - 2, 1, 1)", "-4.0 na na 4.0 2.0"},
          {"ta.bb(close, 2, 1)", "(na, na, na) (na, na, na) (na, na, na) (2.5, 3.0, 2.0) (3.5, 4.0, 3.0)"},
          {"math.abs(close - 3)", "2.0 na 1.0 0.0 1.0"},
          {"math.log(close - 1)", "-inf na 0.0 0.6931471805599453 1.0986122886681098"},
          {"log(-close)", "na na na na na"},
          {"fixnan(close)", "1.0 1.0 2.0 3.0 4.0"},
          {"na(close)", "false true false false false"},
          {"nz(close)", "1.0 0.0 2.0 3.0 4.0"},
          {"nz(close, -1)", "1.0 -1.0 2.0 3.0 4.0"},
          {"nz(na(close) ? na : \"x\")", "\"x\" 0.0 \"x\" \"x\" \"x\""},
          {"int(close * 1.5)", "1.0 na 3.0 4.0 6.0"},
          {"int(\"x\")", "error: failed to coerce string to number: invalid float literal"},
          {"dayofweek(time + 86400000, \"UTC\")", "6.0 7.0 1.0 2.0 3.0"},
          {"year(time)", "1970.0 1970.0 1970.0 1970.0 1970.0"},
          {"str.tostring(close * 1.5, \"#.0\")", "\"1.5\" \"NaN\" \"3.0\" \"4.5\" \"6.0\""},
          {"str.tostring(close, format.mintick)", "\"1.00\" \"NaN\" \"2.00\" \"3.00\" \"4.00\""},
          {"math.round(close / 3, 2)", "0.33 na 0.67 1.0 1.33"},
          {"math.round(close, 101)", "error: math.round() precision must be between 0 and 100"},
          {"round(close)", "not handled"},
          {"math.round_to_mintick(close / 3)", "0.33 na 0.67 1.0 1.33"},
          {"input.source(close)", "1.0 na 2.0 3.0 4.0"},
          {"input.source()", "error: requested input.source is missing a default value"},
          {"ta.nosuch(close)", "not handled"},
      },
      five_days());
}

TEST(RequestedBuiltins, OldRoundAndEmptySeries) {
  // Halves round up here: 1 / 2 gives 1 and 3 / 2 gives 2.
  expect_requested_columns("//@version=4\nstudy(\"t\")\n", {{"round(close / 2)", "1.0 na 1.0 2.0 2.0"}}, five_days());
  RequestedSeries empty = five_days();
  empty.bars.clear();
  // Without bars ta.cum still succeeds with an empty column, whereas ta.sma is not handled.
  expect_requested_columns(kV5, {{"ta.cum(close)", ""}, {"ta.sma(close, 2)", "not handled"}}, empty);
}

TEST(RequestedBuiltins, DailySmaOverHourlyCandles) {
  // The length may come from an input: it holds one value over all requested bars.
  RequestRun run = run_request_script(std::string(kV5) +
                                          "len = input.int(2)\n"
                                          "x = request.security(syminfo.tickerid, \"D\", ta.sma(close, 2))\n"
                                          "y = request.security(syminfo.tickerid, \"D\", ta.sma(close, len))\n",
                                      hourly_candles(), new_chart_binding("EX:AAA"), "60", {"x", "y"});
  ASSERT_EQ(run.error, "");
  // A two-day average needs two finished daily bars, so the 47th hourly row is still na and the
  // 48th is the first to show the mean. Both columns must agree, as len holds the same 2 as the
  // literal.
  EXPECT_EQ(run.rows[46], (std::vector<std::string>{"na", "na"}));
  EXPECT_EQ(run.rows[47], (std::vector<std::string>{"35.0", "35.0"}));
}

}  // namespace
}  // namespace duru::testing

// Window statistics over a requested series: the bars' own highs and lows as a default source, the kernel
// for a length that holds over all bars, and bar-by-bar windows for one that varies.
#include <gtest/gtest.h>

#include "request_run.hpp"

namespace duru::testing {
namespace {

// Six daily bars with closes 5, 3, 8, 1, 9, 2; highs close + 1, lows close - 1.
RequestedSeries six_days() {
  RequestedSeries context;
  context.key = RequestKey{"EX:AAA", "D"};
  const double closes[] = {5, 3, 8, 1, 9, 2};
  for (int k = 0; k < 6; ++k)
    context.bars.push_back(RequestedBar{k * 86400000LL, closes[k], closes[k] + 1, closes[k] - 1, closes[k], 1,
                                        (k + 1) * 86400000LL});
  return context;
}

TEST(RequestedWindowStats, SourcesLengthsAndPercentages) {
  expect_requested_columns(
      "//@version=5\nindicator(\"t\")\n",
      {
          {"ta.highestbars(3)", "na na -0.0 -1.0 -0.0 -1.0"},
          {"ta.highestbars(high, 3)", "na na -0.0 -1.0 -0.0 -1.0"},
          {"ta.lowestbars(length = 3)", "na na -1.0 -0.0 -1.0 -2.0"},
          {"ta.highestbars(source = close)", "not handled"},
          {"ta.median(close, 3)", "na na 5.0 3.0 8.0 2.0"},
          {"median(close, 0)", "na na na na na na"},
          {"ta.median(close, close > 4 ? 3 : 2)", "na 4.0 5.0 4.5 8.0 5.5"},
          {"ta.median(close, close > 4 ? 3 : na)", "na na 5.0 na 8.0 na"},
          {"ta.percentile_nearest_rank(close, 3, 50)", "na na 5.0 3.0 8.0 2.0"},
          {"ta.percentile_nearest_rank(close, close > 4 ? 3 : 2, 100)", "na 5.0 8.0 8.0 9.0 9.0"},
          {"ta.percentile_linear_interpolation(close, 2, percentage = 50)", "na 4.0 5.5 4.5 5.0 5.5"},
          {"ta.percentile_linear_interpolation(close, 2)", "not handled"},
          {"ta.percentrank(close, 2)", "na na 100.0 0.0 100.0 50.0"},
          {"ta.mode(close, 3)", "na na 3.0 1.0 1.0 1.0"},
          {"ta.mode(close > 4 ? \"a\" : \"b\", 3)", "not handled"},
      },
      six_days());
}

}  // namespace
}  // namespace duru::testing

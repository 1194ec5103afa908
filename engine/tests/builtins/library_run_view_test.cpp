// Window, statistic, event, math and text builtins reached through the whole builtin library in script
// runs, where the histories of expressions and of the calls' own results come from the bar commit.
#include <gtest/gtest.h>

#include <string>

#include "../tools/run_view.hpp"

namespace {

using duru::testing::run_view;

// Closes 1, 2, 3, 2, 4 with highs 1, 2, 5, 3, 4.
const char* kCandles =
    "1704067200000,1,1,0.5,1,100\n"
    "1704153600000,2,2,1.5,2,100\n"
    "1704240000000,3,5,2.5,3,100\n"
    "1704326400000,2,3,1.5,2,100\n"
    "1704412800000,3.5,4,3,4,100\n";

// Bar 5 is where most columns change. The sum c is 4, not 7, because the na on bar 4 made it start
// again. Close 4 is above its average (2 + 4) / 2 = 3 after 2 was below 2.5, so up is true. The
// condition of bs fails as 4 < 3.5 + 0.5 is false, giving 1. The high of 5 on bar 3 is confirmed
// only now, two bars later.
TEST(LibraryRunView, IndicatorsOverExpressionsAndCallResults) {
  const char* script =
      "//@version=5\nindicator(\"t\")\n"
      "c = ta.cum(close > 2 ? close : na)\n"
      "up = ta.crossover(close, ta.sma(close, 2))\n"
      "bs = ta.barssince(close < open + 0.5)\n"
      "vw = ta.valuewhen(close > 2, close * 10, 0)\n"
      "ph = ta.pivothigh(2, 2)\n"
      "md = ta.median(close + 1, 3)\n"
      "rk = ta.percentrank(close, 3)\n"
      "r = math.round(close / 3, 2)\n"
      "u = str.upper(str.tostring(close))\n";
  // On bar 4 rk compares close 2 with the three closes before it, 1, 2 and 3: two are not above
  // it, so 2 / 3 gives 66.67.
  EXPECT_EQ(run_view(script, kCandles, "--vars c,up,bs,vw,ph,md,rk,r,u"),
            "{\"c\":null,\"up\":false,\"bs\":0.0,\"vw\":null,\"ph\":null,\"md\":null,\"rk\":null,\"r\":0.33,"
            "\"u\":\"1\"}\n"
            "{\"c\":null,\"up\":false,\"bs\":0.0,\"vw\":null,\"ph\":null,\"md\":null,\"rk\":null,\"r\":0.67,"
            "\"u\":\"2\"}\n"
            "{\"c\":3.0,\"up\":false,\"bs\":0.0,\"vw\":30.0,\"ph\":null,\"md\":3.0,\"rk\":null,\"r\":1.0,"
            "\"u\":\"3\"}\n"
            "{\"c\":null,\"up\":false,\"bs\":0.0,\"vw\":30.0,\"ph\":null,\"md\":3.0,\"rk\":66.66666666666667,"
            "\"r\":0.67,\"u\":\"2\"}\n"
            "{\"c\":4.0,\"up\":true,\"bs\":1.0,\"vw\":40.0,\"ph\":5.0,\"md\":4.0,\"rk\":100.0,\"r\":1.33,"
            "\"u\":\"4\"}\n"
            "rc=0");
}

TEST(LibraryRunView, ErrorsStopTheRun) {
  // Two characters repeated 3000 times make 6000, over the limit. The error is the whole output,
  // with no row for the failing bar.
  EXPECT_EQ(run_view("//@version=5\nindicator(\"t\")\nx = str.repeat(\"ab\", 3000)\n", kCandles, "--vars x"),
            "error: String is too long 6000, max allowed length is 4096.\nrc=1");
  // The left length is 2^64, one more than an unsigned 64-bit integer holds, and must be reported
  // instead of wrapping to a small window.
  EXPECT_EQ(run_view("//@version=5\nindicator(\"t\")\nx = ta.pivotlow(close, 1.8446744073709552e19, 0)\n",
                     kCandles, "--vars x"),
            "error: pivot window overflow\nrc=1");
}

}  // namespace

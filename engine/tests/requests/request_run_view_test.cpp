// request.security through the run view: the chart symbol and requested-series files from the command line.
#include <gtest/gtest.h>

#include <string>

#include "../tools/run_view.hpp"

namespace {

using duru::testing::run_view;
using duru::testing::write_temp;

// Three hourly candles on 2024-01-01 and one on the next day.
const char* kCandles =
    "1704067200000,1,2,0.5,1.5,10\n"
    "1704070800000,1.5,3,1,2.5,10\n"
    "1704074400000,2.5,3,2,2,10\n"
    "1704153600000,2,4,1.5,3,10\n";

TEST(RequestRunView, SymbolAndRequestedFiles) {
  // The header line carries the symbol, timeframe, timezone, currency and tick size; each bar line
  // has the open time, open, high, low, close, volume and close time. The first bar closes exactly
  // when the first candle opens, the second when the fourth does.
  const std::string daily = write_temp("bbb_daily.txt",
                                       "# requested-series-v1\n"
                                       "EX:BBB,1D,Etc/UTC,USD,0.5\n"
                                       "1703980800000,7,9,6,8,100,1704067200000\n"
                                       "1704067200000,8,12,7,11,100,1704153600000\n");
  const std::string script =
      "//@version=5\nindicator(\"t\")\n"
      "b = request.security(\"EX:BBB\", \"D\", close + syminfo.mintick)\n"
      "a = request.security(syminfo.tickerid, \"D\", high)\n"
      "plot(b)\n";
  // b is the last closed daily close plus the tick of 0.5: 8 + 0.5, then 11 + 0.5 on the fourth
  // candle. a is built from the chart's own candles, so it stays null until the first day is over
  // and then shows that day's high, 3.
  EXPECT_EQ(run_view(script, kCandles, "--symbol EX:AAA --requested " + daily + " --vars b,a"),
            "{\"b\":8.5,\"a\":null}\n{\"b\":8.5,\"a\":null}\n{\"b\":8.5,\"a\":null}\n{\"b\":11.5,\"a\":3.0}\nrc=0");
  // Without the file the run must stop with exit code 1 and not fill b from the EX:AAA candles.
  EXPECT_EQ(run_view(script, kCandles, "--symbol EX:AAA --vars b"),
            "error: missing requested dataset EX:BBB / D; supply external market data (chart symbol is EX:AAA). "
            "Refusing to substitute chart prices\nrc=1");
}

}  // namespace

// duru_inspect run: per-bar values of small scripts over small candle tables, and refused candle files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "run_view.hpp"

namespace {

using duru::testing::run_view;

const char* kCandles =
    "1704067200000,10,12,8,11,100\n"
    "1704153600000,11,13,10,12,100\n"
    "1704240000000,12,12.5,9,9.5,100\n";

TEST(InspectRunTest, ValuesAfterEveryBar) {
  struct Case {
    const char* script;
    const char* vars;
    const char* expected;
  };
  const Case cases[] = {
      {"var c = 0\nc := c + 1\n", "c",
       "{\"c\":1.0}\n{\"c\":2.0}\n{\"c\":3.0}\n"},
      {"p = close[1]\nq = p[1]\n", "p,q",
       "{\"p\":null,\"q\":null}\n{\"p\":11.0,\"q\":null}\n{\"p\":12.0,\"q\":11.0}\n"},
      {"s = close > open ? \"up\" : \"down\"\nb = bar_index == 1\nn = na\n", "s,b,n,unknown",
       "{\"s\":\"up\",\"b\":false,\"n\":null,\"unknown\":null}\n"
       "{\"s\":\"up\",\"b\":true,\"n\":null,\"unknown\":null}\n"
       "{\"s\":\"down\",\"b\":false,\"n\":null,\"unknown\":null}\n"},
      {"d = dayofweek\nw = weekofyear\nl = barstate.islast\nt = time_close - time\n", "d,w,l,t",
       "{\"d\":2.0,\"w\":1.0,\"l\":false,\"t\":86400000.0}\n"
       "{\"d\":3.0,\"w\":1.0,\"l\":false,\"t\":86400000.0}\n"
       "{\"d\":4.0,\"w\":1.0,\"l\":true,\"t\":86400000.0}\n"},
      {"x = 1\n", "", "{}\n{}\n{}\n"},
  };
  for (const Case& c : cases) {
    std::string script = std::string("//@version=5\nindicator(\"t\")\n") + c.script;
    std::string options = *c.vars ? std::string("--vars ") + c.vars : "";
    EXPECT_EQ(run_view(script, kCandles, options), std::string(c.expected) + "rc=0") << c.script;
    // Without orders, recalculation changes nothing.
    EXPECT_EQ(run_view(script, kCandles, options + " --recalc"), std::string(c.expected) + "rc=0") << c.script;
  }
}

// Reruns within a bar: with fills in the first three stretches of every bar's walk the script runs four times
// a bar; a var counter counts bars, a varip counter every run. Without --recalc the fills change nothing.
TEST(InspectRunTest, RecalculationAfterFills) {
  const char* script = "//@version=5\nindicator(\"t\")\nvar c = 0\nc += 1\nvarip v = 0\nv += 1\n";
  EXPECT_EQ(run_view(script, kCandles, "--vars c,v --recalc --fill-segments 0,1,2"),
            "{\"c\":1.0,\"v\":4.0}\n{\"c\":2.0,\"v\":8.0}\n{\"c\":3.0,\"v\":12.0}\nrc=0");
  EXPECT_EQ(run_view(script, kCandles, "--vars c,v --recalc --fill-segments 3"),
            "{\"c\":1.0,\"v\":1.0}\n{\"c\":2.0,\"v\":2.0}\n{\"c\":3.0,\"v\":3.0}\nrc=0");
  EXPECT_EQ(run_view(script, kCandles, "--vars c,v --fill-segments 0,1,2"),
            "{\"c\":1.0,\"v\":1.0}\n{\"c\":2.0,\"v\":2.0}\n{\"c\":3.0,\"v\":3.0}\nrc=0");
  EXPECT_TRUE(run_view(script, kCandles, "--fill-segments 4").starts_with("error: usage: run"));
}

// The run view rolls collections back before each rerun: a plain map keeps one put per bar, a varip map one
// per run.
TEST(InspectRunTest, RecalculationRollsBackCollections) {
  const char* script =
      "//@version=5\nindicator(\"t\")\nvar m = map.new<float, float>()\nvarip v = map.new<float, float>()\n"
      "varip runs = 0\nruns += 1\nmap.put(m, runs, 1)\nmap.put(v, runs, 1)\nn = map.size(m)\nnv = map.size(v)\n";
  EXPECT_EQ(run_view(script, kCandles, "--vars n,nv --recalc --fill-segments 0,1,2"),
            "{\"n\":1.0,\"nv\":4.0}\n{\"n\":2.0,\"nv\":8.0}\n{\"n\":3.0,\"nv\":12.0}\nrc=0");
}

// A rerun starts without the ta.change sample an earlier run of the bar took: evaluated only in the first run
// of bar 1, the call leaves bar 1 without a sample, so on bar 2 it reaches back to bar 0.
TEST(InspectRunTest, RecalculationDropsTheChangeSampleOfTheBar) {
  const char* script =
      "//@version=5\nindicator(\"t\")\nvarip runs = 0\nruns += 1\nx = float(na)\n"
      "if bar_index != 1 or runs == 3\n    x := ta.change(close)\n";
  EXPECT_EQ(run_view(script, kCandles, "--vars x --recalc --fill-segments 0"),
            "{\"x\":null}\n{\"x\":null}\n{\"x\":-1.5}\nrc=0");
}

TEST(InspectRunTest, FirstErrorStopsTheRun) {
  EXPECT_EQ(run_view("//@version=5\nindicator(\"t\")\nx = close\nif bar_index == 1\n    y = undefined_f()\n",
                     kCandles, "--vars x"),
            "{\"x\":11.0}\nerror: unsupported function call: undefined_f\nrc=1");
}

// Calls reach the registered handlers: averages keep their state per call site from bar to bar, and the
// value, text, colour and timeframe builtins answer through the same table.
TEST(InspectRunTest, CallsReachTheBuiltinLibrary) {
  const char* script =
      "//@version=5\nindicator(\"t\")\n"
      "a = ta.sma(close, 2)\ne = ta.ema(close, 2)\nn = nz(close[1], -1)\ns = str.tostring(close, \"#.00\")\n"
      "c = color.r(color.new(color.red, 50))\nf = timeframe.in_seconds(\"60\")\ni = iff(close > 11, 1, 0)\n"
      "b = na(close[2])\n";
  EXPECT_EQ(run_view(script, kCandles, "--vars a,e,n,s,c,f,i,b"),
            "{\"a\":null,\"e\":null,\"n\":-1.0,\"s\":\"11.00\",\"c\":255.0,\"f\":3600.0,\"i\":0.0,\"b\":true}\n"
            "{\"a\":11.5,\"e\":11.5,\"n\":11.0,\"s\":\"12.00\",\"c\":255.0,\"f\":3600.0,\"i\":1.0,\"b\":true}\n"
            "{\"a\":10.75,\"e\":10.166666666666668,\"n\":12.0,\"s\":\"9.50\",\"c\":255.0,\"f\":3600.0,\"i\":0.0,"
            "\"b\":false}\nrc=0");
}

// Daily candles from 2024-01-01 with the given closes (open = close, high = close + 1, low = close - 1).
std::string daily_candles(const std::vector<double>& closes) {
  std::string out;
  for (std::size_t i = 0; i < closes.size(); ++i) {
    std::string c = std::to_string(closes[i]);
    out += std::to_string(1704067200000LL + 86400000LL * static_cast<long long>(i)) + "," + c + "," +
           std::to_string(closes[i] + 1) + "," + std::to_string(closes[i] - 1) + "," + c + ",1\n";
  }
  return out;
}

// Drawing handles, pivot levels committed once a bar, inputs, time text and the script-library stand-ins
// through the whole library, bar by bar.
TEST(InspectRunTest, DeclaresDrawsAndFormats) {
  const char* script =
      "//@version=5\nindicator(\"t\")\n"
      "b = box.new(1, 2, 3, 4)\nl = label.new(0, 0)\nc = box.copy(b)\n"
      "float p = na\nfor i = 0 to 1\n    p := array.get(ta.pivot_point_levels(\"Traditional\", true), 1)\n"
      "n = input.int(5, defval = 7)\nt = str.format_time(time, \"EEE d MMM\")\n"
      "s = str.format(\"{0,date,yyyy-MM-dd}\", time)\nlog.info(\"{0}\", close)\n";
  EXPECT_EQ(run_view(script, kCandles, "--vars b,l,c,p,n,t,s"),
            "{\"b\":\"VisualHandle(\\\"box:0\\\")\",\"l\":\"VisualHandle(\\\"label:1\\\")\","
            "\"c\":\"VisualHandle(\\\"box:2\\\")\",\"p\":null,\"n\":7.0,\"t\":\"Mon 1 Jan\",\"s\":\"2024-01-01\"}\n"
            "{\"b\":\"VisualHandle(\\\"box:3\\\")\",\"l\":\"VisualHandle(\\\"label:4\\\")\","
            "\"c\":\"VisualHandle(\\\"box:5\\\")\",\"p\":12.666666666666668,\"n\":7.0,\"t\":\"Tue 2 Jan\","
            "\"s\":\"2024-01-02\"}\n"
            "{\"b\":\"VisualHandle(\\\"box:6\\\")\",\"l\":\"VisualHandle(\\\"label:7\\\")\","
            "\"c\":\"VisualHandle(\\\"box:8\\\")\",\"p\":13.333333333333332,\"n\":7.0,\"t\":\"Wed 3 Jan\",\"s\":\"2024-01-03\"}\n"
            "rc=0");

  // 28 closes of 1 then a 2: the 14-bar mean crosses above the 28-bar mean on that bar only.
  std::vector<double> closes(28, 1.0);
  closes.push_back(2);
  closes.push_back(2);
  std::string lines = run_view("//@version=5\nindicator(\"t\")\nu = long_condition()\nd = short_condition()\n",
                               daily_candles(closes), "--vars u,d");
  std::string expected;
  for (int i = 0; i < 30; ++i) expected += i == 28 ? "{\"u\":true,\"d\":false}\n" : "{\"u\":false,\"d\":false}\n";
  EXPECT_EQ(lines, expected + "rc=0");
  // A script's own function of the name is called instead.
  EXPECT_EQ(run_view("//@version=5\nindicator(\"t\")\nlong_condition() => 5\nu = long_condition()\n", kCandles,
                     "--vars u"),
            "{\"u\":5.0}\n{\"u\":5.0}\n{\"u\":5.0}\nrc=0");
}

TEST(InspectRunTest, RuntimeErrorStopsTheRun) {
  std::string out = run_view("//@version=5\nindicator(\"t\")\nif bar_index == 41\n    runtime.error(\"stop\")\n",
                             daily_candles(std::vector<double>(45, 5.0)), "");
  EXPECT_EQ(out.substr(out.find("error")), "error: Error on bar 41: stop\nrc=1");
}

TEST(InspectRunTest, RefusesBadCandleFiles) {
  struct Case {
    const char* candles;
    const char* error;
  };
  const Case cases[] = {
      {"1,2,3\n", "line 1: expected 6 fields (time,open,high,low,close,volume), found 3"},
      {"1,1,1,1,1,1\n2,1,1,1,1,1,1\n", "line 2: expected 6 fields (time,open,high,low,close,volume), found 7"},
      {"1,1,1,1,1,1\n\n", "line 2: expected 6 fields (time,open,high,low,close,volume), found 1"},
      {"1,1,abc,1,1,1\n", "line 1: high is not a number: \"abc\""},
      {"1,1,1,1, 1,1\n", "line 1: close is not a number: \" 1\""},
      {"1,1,1,1,1,\n", "line 1: volume is not a number: \"\""},
      {"1,1,1,1,1,1e999\n", "line 1: volume is out of range: 1e999"},
      {"1.5,1,1,1,1,1\n", "line 1: time is not a whole number of milliseconds: \"1.5\""},
      {"99999999999999999999,1,1,1,1,1\n", "line 1: time is not a whole number of milliseconds: \"99999999999999999999\""},
      {"5,1,1,1,1,1\n5,1,1,1,1,1\n", "line 2: time is not increasing"},
      {"5,1,1,1,1,1\n4,1,1,1,1,1\n", "line 2: time is not increasing"},
      {"5,1,1,2,1,1\n", "line 1: high is below low"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run_view("//@version=5\nindicator(\"t\")\nx = 1\n", c.candles, ""),
              std::string("error: candle file ") + c.error + "\nrc=1")
        << c.candles;
  // Windows line ends and a last line without a line end are read.
  EXPECT_EQ(run_view("//@version=5\nindicator(\"t\")\nx = close\n", "1,1,2,0.5,1.5,3\r\n2,1,2,0.5,-1e-3,3", "--vars x"),
            "{\"x\":1.5}\n{\"x\":-0.001}\nrc=0");
}

// Closes 1..6 on six days.
const char* kRising =
    "1704067200000,1,1.5,0.5,1,100\n1704153600000,2,2.5,1.5,2,101\n1704240000000,3,3.5,2.5,3,102\n"
    "1704326400000,4,4.5,3.5,4,103\n1704412800000,5,5.5,4.5,5,104\n1704499200000,6,6.5,5.5,6,105\n";

// Averages and value builtins bar by bar, and call-site state inside script functions: each call of f keeps
// its own average, each call of g its own `var` counter.
TEST(InspectRunTest, StatefulCallsBarByBar) {
  const char* script =
      "//@version=5\nindicator(\"t\")\nsrc = bar_index == 3 ? na : close\ns = ta.sma(src, 3)\n"
      "e = ta.ema(close, 3)\nr = ta.rma(close, 3)\nfx = fixnan(src)\nz = nz(src)\n"
      "f(x) => ta.sma(x, 2)\na = f(close)\nb = f(open * 10)\n"
      "g() =>\n    var int k = 0\n    k += 1\n    k\nc = g()\nd = g() * 10\n";
  EXPECT_EQ(run_view(script, kRising, "--vars s,e,r,fx,z,a,b,c,d"),
            "{\"s\":null,\"e\":null,\"r\":null,\"fx\":1.0,\"z\":1.0,\"a\":null,\"b\":null,\"c\":1.0,\"d\":10.0}\n"
            "{\"s\":null,\"e\":null,\"r\":null,\"fx\":2.0,\"z\":2.0,\"a\":1.5,\"b\":15.0,\"c\":2.0,\"d\":20.0}\n"
            "{\"s\":2.0,\"e\":2.0,\"r\":2.0,\"fx\":3.0,\"z\":3.0,\"a\":2.5,\"b\":25.0,\"c\":3.0,\"d\":30.0}\n"
            "{\"s\":2.0,\"e\":3.0,\"r\":2.6666666666666665,\"fx\":3.0,\"z\":0.0,\"a\":3.5,\"b\":35.0,\"c\":4.0,"
            "\"d\":40.0}\n"
            "{\"s\":3.3333333333333335,\"e\":4.0,\"r\":3.444444444444444,\"fx\":5.0,\"z\":5.0,\"a\":4.5,\"b\":45.0,"
            "\"c\":5.0,\"d\":50.0}\n"
            "{\"s\":4.666666666666667,\"e\":5.0,\"r\":4.296296296296297,\"fx\":6.0,\"z\":6.0,\"a\":5.5,\"b\":55.0,"
            "\"c\":6.0,\"d\":60.0}\nrc=0");
}

// A strategy runs with the emulator behind it: the declared settings, as edited by a properties document, and
// the symbol metadata bound with --meta reach the script; refused settings and metadata stop the run.
TEST(InspectRunTest, StrategiesWithMetadataAndProperties) {
  const std::string script =
      "//@version=5\nstrategy(\"s\", initial_capital = 1000)\n"
      "if bar_index == 0\n    strategy.entry(\"L\", strategy.long, qty = 2)\n"
      "pos = strategy.position_size\ncap = strategy.initial_capital\ntick = syminfo.mintick\ncur = syminfo.currency\n";
  const std::string vars = "--vars pos,cap,tick,cur";
  EXPECT_EQ(run_view(script, kCandles, vars),
            "{\"pos\":-0.0,\"cap\":1000.0,\"tick\":0.01,\"cur\":\"USD\"}\n"
            "{\"pos\":2.0,\"cap\":1000.0,\"tick\":0.01,\"cur\":\"USD\"}\n"
            "{\"pos\":2.0,\"cap\":1000.0,\"tick\":0.01,\"cur\":\"USD\"}\nrc=0");
  const std::string properties = duru::testing::write_temp("properties.json", "{\"initialCapital\": 2500}");
  EXPECT_EQ(run_view(script, kCandles, vars + " --symbol EX:AAA --meta mintick=0.5,currency=EUR --properties " + properties),
            "{\"pos\":-0.0,\"cap\":2500.0,\"tick\":0.5,\"cur\":\"EUR\"}\n"
            "{\"pos\":2.0,\"cap\":2500.0,\"tick\":0.5,\"cur\":\"EUR\"}\n"
            "{\"pos\":2.0,\"cap\":2500.0,\"tick\":0.5,\"cur\":\"EUR\"}\nrc=0");

  struct Case {
    std::string options;
    std::string expected;
  };
  const Case refusals[] = {
      {"--properties " + duru::testing::write_temp("bad.json", "{\"pyramiding\": 1.5}"),
       "error: pyramiding 必须为非负安全整数\nrc=1"},
      {"--symbol EX:AAA --meta mintick=x", "error: --meta mintick is not a number: x\nrc=1"},
      {"--symbol EX:AAA --meta lot=1", "error: --meta knows mintick, mincontract, pointvalue and currency: lot\nrc=1"},
  };
  for (const Case& c : refusals) EXPECT_EQ(run_view(script, kCandles, c.options), c.expected) << c.options;
  // Without --symbol the metadata is bound to the chart symbol of the run.
  EXPECT_EQ(run_view(script + "t = syminfo.tickerid\n", kCandles, "--vars tick,cur,t --meta mintick=0.25,currency=EUR"),
            "{\"tick\":0.25,\"cur\":\"EUR\",\"t\":\"CHART\"}\n"
            "{\"tick\":0.25,\"cur\":\"EUR\",\"t\":\"CHART\"}\n"
            "{\"tick\":0.25,\"cur\":\"EUR\",\"t\":\"CHART\"}\nrc=0");
}

// input() is typed by its default value and ta.valuewhen by its source, so a year input feeds timestamp() and
// a value found by valuewhen calls a function that takes an int.
TEST(InspectRunTest, InputsAndValuewhenKeepTheTypeOfTheirArguments) {
  const char* candles =
      "1704067200000,10,12,8,11,100\n"
      "1704153600000,11,13,10,12,100\n"
      "1704240000000,12,12.5,9,9.5,100\n"
      "1704326400000,9.5,11,9,10,100\n"
      "1704412800000,10,10.5,8.5,9,100\n";
  const std::string script =
      "//@version=5\nindicator(\"t\")\n"
      "yearStart = input(title=\"Start Year\", defval=2019)\n"
      "t = timestamp(yearStart, 1, 1, 0, 0)\n"
      "c = close > open\n"
      "b = ta.valuewhen(c, bar_index, 1)\n"
      "f(int d) => d * 2\n"
      "y = f(b)\n"
      "plot(y)\n";
  const std::string y[] = {"null", "0.0", "0.0", "2.0", "2.0"};
  std::string expected;
  for (const std::string& v : y) expected += "{\"yearStart\":2019.0,\"t\":1546300800000.0,\"y\":" + v + "}\n";
  EXPECT_EQ(run_view(script, candles, "--vars yearStart,t,y"), expected + "rc=0");
}

// hlcc4 is one number whether read on its bar or from its history: the previous bar's hlcc4 read back through
// [1] equals the value kept from that bar, to the last bit, for any candles.
TEST(InspectRunTest, HlccFourAgreesWithItsOwnHistory) {
  std::uint64_t seed = 0x9e3779b97f4a7c15u;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  std::string candles = "1704067200000,122,123.8,121.08,122.09,100\n";
  for (int i = 1; i < 400; ++i) {
    // Prices with two decimals around 100 to 10000, so that the sums round differently from bar to bar.
    const double low = static_cast<double>(next() % 1000000 + 10000) / 100;
    const double high = low + static_cast<double>(next() % 100000) / 100;
    const double close = low + (high - low) * static_cast<double>(next() % 101) / 100;
    char line[160];
    std::snprintf(line, sizeof line, "%lld,%.2f,%.2f,%.2f,%.2f,100\n", 1704067200000LL + i * 60000LL, low, high, low,
                  close);
    candles += line;
  }
  const std::string script =
      "//@version=5\nindicator(\"t\")\nvar float p = na\nd = hlcc4[1] - p\np := hlcc4\nh = hlcc4\n";
  const std::string out = run_view(script, candles, "--vars d,h");
  ASSERT_TRUE(out.ends_with("rc=0")) << out;
  EXPECT_TRUE(out.starts_with("{\"d\":null,\"h\":122.26500000000001}\n")) << out.substr(0, 80);
  std::size_t lines = 0, zeros = 0;
  for (std::size_t at = out.find('{'); at != std::string::npos; at = out.find('{', at + 1)) {
    ++lines;
    if (out.compare(at, 10, "{\"d\":0.0,\"") == 0) ++zeros;
  }
  EXPECT_EQ(lines, 400u);
  EXPECT_EQ(zeros, 399u) << out.substr(0, 2000);
}

}  // namespace

// The request plan seen from a run: the history window a planned calc_bars_count cuts, and the refusal of a
// request context planning could not follow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tools/run_view.hpp"

namespace duru::testing {
namespace {

constexpr std::int64_t kJan1 = 1704067200000;  // 2024-01-01T00:00Z
constexpr std::int64_t kHour = 3600000;
constexpr std::int64_t kDay = 86400000;

std::string hourly_candle_text(int count) {
  std::string text;
  for (int k = 0; k < count; ++k)
    text += std::to_string(kJan1 + k * kHour) + ",100,101,99,100,1\n";
  return text;
}

// `days` daily bars of `symbol` opening on 2024-01-01 onward, bar k closing at `first_close` + k.
std::string daily_file(const std::string& name, const std::string& symbol, int days, int first_close) {
  std::string text = "# requested-series-v1\n" + symbol + ",1D,Etc/UTC,USD,0.01\n";
  for (int k = 0; k < days; ++k) {
    const std::int64_t open = kJan1 + k * kDay;
    const std::string c = std::to_string(first_close + k);
    text += std::to_string(open) + "," + c + "," + c + "," + c + "," + c + ",1," + std::to_string(open + kDay) + "\n";
  }
  return write_temp(name, text);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

TEST(RequestPlanRun, StaticCountKeepsTheLastPlannedDays) {
  const std::string daily = daily_file("aaa_daily.txt", "EX:AAA", 10, 101);
  const std::string script =
      "//@version=5\nindicator(\"t\")\n"
      "hi = request.security(syminfo.tickerid, \"D\", close, calc_bars_count = 5)\n"
      "plot(hi)\n";
  const std::vector<std::string> out =
      lines_of(run_view(script, hourly_candle_text(192), "--symbol EX:AAA --requested " + daily + " --vars hi"));
  ASSERT_EQ(out.size(), 193u) << out.back();
  EXPECT_EQ(out.back(), "rc=0");
  // Days 1 to 8 close by the last chart bar; the window keeps days 4 to 8, and day 4 closes with bar 94.
  for (int bar = 0; bar <= 94; ++bar) ASSERT_EQ(out[bar], "{\"hi\":null}") << bar;
  for (int bar = 95; bar <= 118; ++bar) ASSERT_EQ(out[bar], "{\"hi\":104.0}") << bar;
  EXPECT_EQ(out[119], "{\"hi\":105.0}");
  EXPECT_EQ(out[191], "{\"hi\":108.0}");
}

TEST(RequestPlanRun, UnfollowedDynamicSymbolIsRefusedOnTheFirstBar) {
  const std::string aaa = daily_file("aaa_hourly_daily.txt", "EX:AAA", 10, 101);
  const std::string script =
      "//@version=5\nindicator(\"t\")\n"
      "s = ta.sma(close, 2) > close ? \"OTHER\" : syminfo.tickerid\n"
      "hi = request.security(s, \"D\", close, calc_bars_count = 5)\n"
      "plot(hi)\n";
  EXPECT_EQ(run_view(script, hourly_candle_text(3), "--symbol EX:AAA --requested " + aaa + " --vars hi"),
            "error: unsupported calc_bars_count context: request symbol/timeframe/count must be resolved by static "
            "or bounded chronological metadata analysis; unresolved dynamic contexts are not silently ignored\nrc=1");
}

// A symbol that a var changes on bar 3: the chronological replay plans both datasets with their count.
const char* const kSwitchingSymbol =
    "var s = \"EX:AAA\"\n"
    "if bar_index == 3\n    s := \"EX:BBB\"\n"
    "hi = request.security(s, \"D\", close, calc_bars_count = 50)\n"
    "plot(hi)\n";

TEST(RequestPlanRun, VarSymbolFollowedByTheReplayIsHonoured) {
  const std::string aaa = daily_file("switch_aaa_daily.txt", "EX:AAA", 10, 101);
  const std::string bbb = daily_file("switch_bbb_daily.txt", "EX:BBB", 10, 201);
  const std::string script = std::string("//@version=5\nindicator(\"t\")\n") + kSwitchingSymbol;
  const std::vector<std::string> out = lines_of(
      run_view(script, hourly_candle_text(48), "--symbol EX:AAA --requested " + aaa + " --requested " + bbb + " --vars hi"));
  ASSERT_EQ(out.size(), 49u) << out.back();
  EXPECT_EQ(out.back(), "rc=0");
  // The first day closes with bar 23: EX:BBB's first close from then on.
  EXPECT_EQ(out[2], "{\"hi\":null}");
  EXPECT_EQ(out[23], "{\"hi\":201.0}");
  EXPECT_EQ(out[47], "{\"hi\":202.0}");
}

TEST(RequestPlanRun, ReplayIsSkippedForStrategiesRecalculatingOnFills) {
  const std::string aaa = daily_file("fills_aaa_daily.txt", "EX:AAA", 10, 101);
  const std::string bbb = daily_file("fills_bbb_daily.txt", "EX:BBB", 10, 201);
  const std::string script =
      std::string("//@version=5\nstrategy(\"t\", calc_on_order_fills = true)\n") + kSwitchingSymbol;
  EXPECT_EQ(run_view(script, hourly_candle_text(5),
                     "--symbol EX:AAA --requested " + aaa + " --requested " + bbb + " --vars hi"),
            "error: unsupported calc_bars_count context: request symbol/timeframe/count must be resolved by static "
            "or bounded chronological metadata analysis; unresolved dynamic contexts are not silently ignored\nrc=1");
}

}  // namespace
}  // namespace duru::testing

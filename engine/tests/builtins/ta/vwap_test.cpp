// The volume-weighted average price over small candle tables through the run view, its session rule, and
// re-runs of a bar.
#include "builtins/ta/vwap.hpp"

#include <gtest/gtest.h>

#include "indicator_runs.hpp"

namespace duru {
namespace {

using testing::Bar;
using testing::candle_text;
using testing::run_values;

constexpr std::int64_t kHour = 3600000;

// Bars of (close, volume) with open, high and low at the close.
std::vector<Bar> priced(const std::vector<std::pair<double, double>>& close_volume) {
  std::vector<Bar> bars;
  for (const auto& [c, v] : close_volume) bars.push_back({c, c, c, c, v});
  return bars;
}

TEST(Vwap, ValuesBarByBar) {
  struct Case {
    const char* body;
    std::vector<Bar> bars;
    std::int64_t spacing;
    const char* vars;
    const char* expected;
  };
  const auto two = priced({{10, 1}, {20, 3}});
  const Case cases[] = {
      {"r = ta.vwap(close)\n", two, kHour, "r", "10.0 17.5"},
      {"[a, u, l] = ta.vwap(close, bar_index == 0, 2)\n", two, kHour, "a,u,l",
       "10.0|10.0|10.0 17.5|26.16025403784439|8.839745962155613"},
      {"[a, u, l] = vwap(close, bar_index == 0, na)\n", two, kHour, "a,u,l", "10.0|na|na 17.5|na|na"},
      // Daily bars start a session on every bar.
      {"r = ta.vwap(close)\n", two, testing::kDay, "r", "10.0 20.0"},
      // Without a true anchor the average never starts; a number is not an anchor.
      {"r = ta.vwap(close, false)\n", two, kHour, "r", "na na"},
      {"r = ta.vwap(close, 1)\n", two, kHour, "r", "na na"},
      {"r = ta.vwap(close, bar_index == 1)\n", two, kHour, "r", "na 20.0"},
      // A negative volume and an na source skip the bar; a zero-volume start waits for volume.
      {"r = ta.vwap(close)\n", priced({{10, 1}, {15, -1}, {20, 3}}), kHour, "r", "10.0 na 17.5"},
      {"x = bar_index == 1 ? na : close\n[a, u, l] = ta.vwap(x, bar_index == 0, 1)\n",
       priced({{10, 1}, {15, 1}, {20, 3}}), kHour, "a,u", "10.0|10.0 na|na 17.5|21.830127018922195"},
      {"r = ta.vwap(close)\n", priced({{10, 0}, {20, 1}}), kHour, "r", "na 20.0"},
      {"r = ta.vwap()\n", two, kHour, "r", "error: ta.vwap() expects a source argument"},
      {"r = ta.vwap(close, true, \"x\")\n", two, kHour, "r",
       "error: failed to coerce string to number: invalid float literal"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run_values(c.body, candle_text(c.bars, c.spacing), c.vars), c.expected) << c.body;
}

TEST(Vwap, SessionRule) {
  constexpr std::int64_t kMinute = 60000;
  constexpr std::int64_t day1 = 1704067200000;  // 2024-01-01T00:00:00Z
  constexpr std::int64_t kSecondsDay1 = 1704067200;
  struct Case {
    const char* what;
    std::vector<std::int64_t> times;
    const char* starts;  // per bar: S for a session start, - otherwise
  };
  const Case cases[] = {
      {"one bar", {day1}, "S"},
      // After an overnight gap the session starts at the gap, not at midnight.
      {"minutes with a gap",
       {day1 + 20 * kHour, day1 + 20 * kHour + kMinute, day1 + 24 * kHour - 2 * kMinute,
        day1 + 24 * kHour - kMinute, day1 + 24 * kHour, day1 + 24 * kHour + kMinute},
       "S-S---"},
      {"a gap after regular bars",
       {day1, day1 + kMinute, day1 + 2 * kHour, day1 + 2 * kHour + kMinute}, "S-S-"},
      // Without gaps, a new calendar day starts a session.
      {"hours around the clock", {day1 + 22 * kHour, day1 + 23 * kHour, day1 + 24 * kHour, day1 + 25 * kHour}, "S-S-"},
      {"times in seconds",
       {kSecondsDay1 + 22 * 3600, kSecondsDay1 + 23 * 3600, kSecondsDay1 + 24 * 3600}, "S-S"},
      {"no positive spacing", {5, 5, 5}, "S--"},
      {"negative times round down", {-2 * kHour, -kHour, 0, kHour}, "S-S-"},
  };
  for (const Case& c : cases) {
    VwapSessionScan scan;
    std::string starts;
    for (std::int64_t t : c.times) {
      vwap_scan_add(scan, t);
      starts += vwap_session_start(scan) ? 'S' : '-';
    }
    EXPECT_EQ(starts, c.starts) << c.what;
  }
}

TEST(Vwap, ReRunsComputeFromTheSumsAsTheBarBegan) {
  const std::vector<testing::Route> routes = {{"ta.vwap", builtin_ta_vwap}};
  std::vector<std::vector<Bar>> once, reruns;
  for (const Bar& b : priced({{10, 1}, {20, 3}, {12, 2}, {18, 0}, {11, 5}})) {
    once.push_back({b});
    reruns.push_back({{99, 99, 99, 99, 50}, {1, 1, 1, 1, -1}, b});
  }
  const std::string expected = testing::run_bars_with_reruns("ta.vwap(close)", routes, once, 5, kHour);
  EXPECT_EQ(expected, "10.0 17.5 15.666666666666666 15.666666666666666 13.545454545454545");
  EXPECT_EQ(testing::run_bars_with_reruns("ta.vwap(close)", routes, reruns, 5, kHour), expected);
}

// The kernel: a false anchor before anything accumulated gives Na, a missing or non-Bool anchor continues
// what accumulated, and a negative volume skips the bar.
TEST(Vwap, Kernel) {
  auto texts = [](const std::vector<Value>& column) {
    std::string out;
    for (const Value& v : column) out += (out.empty() ? "" : " ") + testing::short_value(v);
    return out;
  };
  const std::vector<std::int64_t> times = {0, kHour, 2 * kHour, 3 * kHour, 4 * kHour};
  const std::vector<double> volume = {1, 1, 3, -1, 1};
  const std::vector<double> price = {5, 10, 20, 99, 10};
  EXPECT_EQ(texts(series_vwap(times, volume, price, std::nullopt, std::nullopt)), "5.0 7.5 15.0 na 14.166666666666666");
  const std::vector<Value> anchors = {Value::boolean(false), Value::boolean(true), Value::na(), Value::boolean(false)};
  EXPECT_EQ(texts(series_vwap(times, volume, price, anchors, std::nullopt)), "na 10.0 17.5 na 16.0");
  const std::vector<double> mult = {2, 2};  // NaN past its end
  EXPECT_EQ(texts(series_vwap(times, volume, price, anchors, std::span<const double>(mult))),
            "(na, na, na) (10.0, 10.0, 10.0) (17.5, na, na) (na, na, na) (16.0, na, na)");
  EXPECT_EQ(texts(series_vwap(times, volume, std::vector<double>{5}, std::nullopt, std::nullopt)), "5.0 na na na na");
}

}  // namespace
}  // namespace duru

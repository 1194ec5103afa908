// The requested warm-up check and the per-request rule it applies: a chart of "S" at "60" with a dataset of
// "S" at "240" whose bars close every four hours from the epoch.
#include "live/live_requested_warmup.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "live/live_security_request.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

constexpr std::int64_t kHour = 3'600'000;

ChartBinding binding_with_dataset(int requested_bars) {
  ChartBinding binding;
  binding.symbol = "S";
  auto dataset = std::make_shared<RequestedDataset>();
  dataset->symbol = "S";
  dataset->timeframe = "240";
  for (int k = 0; k < requested_bars; ++k)
    dataset->bars.push_back(RequestedBar{k * 4 * kHour, 1, 2, 0.5, 1.5, 10, (k + 1) * 4 * kHour});
  binding.requested_datasets[{"S", "240"}] = dataset;
  return binding;
}

// Hourly warm-up candles opening at hours 0 .. count-1.
std::vector<Candle> hourly_candles(int count) {
  std::vector<Candle> candles;
  for (int h = 0; h < count; ++h) candles.push_back(Candle{h * kHour, 1, 2, 0.5, 1.5, 10});
  return candles;
}

std::string check(const std::string& body, const ChartBinding& binding, const std::vector<Candle>& candles,
                  const std::string& chart_timeframe = "60") {
  auto program = parse_script("//@version=5\nstrategy(\"S\", pyramiding = 0)\n" + body);
  if (!program) return "parse: " + program.error().to_string();
  Status checked = check_requested_warmup(*program, RequestedWarmupContext{binding, chart_timeframe, candles});
  return checked ? "ok" : checked.error().to_string();
}

TEST(LiveRequestedWarmup, ConfirmedHistory) {
  const ChartBinding binding = binding_with_dataset(6);  // bars closing at hours 4, 8, ..., 24
  const std::string close2 = "a = request.security(syminfo.tickerid, \"240\", close[2])\n";
  const std::string insufficient = "live insufficient confirmed requested history S / 240: 2 bars, requires 3";
  // The last warm-up bar opening at hour 7 closes at hour 8: two requested bars have closed by then.
  EXPECT_EQ(check(close2, binding, hourly_candles(8)), insufficient);
  // Opening at hour 10 it closes at hour 11: the bar closing at hour 12 is not confirmed yet.
  EXPECT_EQ(check(close2, binding, hourly_candles(11)), insufficient);
  EXPECT_EQ(check(close2, binding, hourly_candles(12)), "ok");
  EXPECT_EQ(check(close2, binding, {}), "live requested history requires observed chart warmup");
  EXPECT_EQ(check("a = request.security(syminfo.tickerid, \"240\", close)\n", binding, {}), "ok");
  EXPECT_EQ(check("a = request.security(\"S\", \"240\", [high[1], low[3]])\n", binding, hourly_candles(12)),
            "live insufficient confirmed requested history S / 240: 3 bars, requires 4");
  EXPECT_EQ(check("a = request.security(\"\", timeframe = \"240\", expression = close[1])\n", binding,
                  hourly_candles(4)),
            "live insufficient confirmed requested history S / 240: 1 bars, requires 2");
  // Declaration arguments are checked before the statements; function bodies count wherever they stand.
  EXPECT_EQ(check("f() => request.security(\"S\", \"240\", close[5])\n", binding, hourly_candles(12)),
            "live insufficient confirmed requested history S / 240: 3 bars, requires 6");
  EXPECT_EQ(check("x = 1\n", binding, {}), "ok");
}

TEST(LiveRequestedWarmup, RequestRuleSteps) {
  const ChartBinding binding = binding_with_dataset(6);
  struct Case {
    const char* symbol_and_timeframe;
    const char* chart_timeframe;
    const char* expected;
  } cases[] = {
      {"\"OTHER\", \"240\"", "60", "live unsupported cross-symbol security request OTHER"},
      {"syminfo.tickerid, \"240\"", "x", "live unsupported chart timeframe"},
      {"syminfo.tickerid, \"4X\"", "60", "live unsupported requested timeframe"},
      {"syminfo.tickerid, \"1H\"", "60", "live unsupported lower/equal timeframe security request"},
      {"syminfo.tickerid, \"30\"", "60", "live unsupported lower/equal timeframe security request"},
      {"syminfo.tickerid, \"120\"", "60", "live missing exact higher-timeframe dataset S / 120"},
      {"syminfo.tickerid, \"1W\"", "D", "live missing exact higher-timeframe dataset S / W"},
      {"syminfo.tickerid, \"1M\"", "4W", "live missing exact higher-timeframe dataset S / M"},
      {"syminfo.tickerid, \"4W\"", "1M", "live unsupported lower/equal timeframe security request"},
      {"syminfo.tickerid, \"240\"", "60", "ok"},
  };
  for (const Case& c : cases) {
    const std::string body = std::string("a = request.security(") + c.symbol_and_timeframe + ", close)\n";
    EXPECT_EQ(check(body, binding, hourly_candles(12), c.chart_timeframe), c.expected) << body;
  }
  ChartBinding empty = binding_with_dataset(0);
  EXPECT_EQ(check_live_security_request(empty, "60", {"S", "240"}).error().to_string(),
            "live missing exact higher-timeframe dataset S / 240");
}

}  // namespace
}  // namespace duru

// Cost of request planning before the first bar, over 20,000 hourly chart candles: a script whose requests the
// static pass resolves (the chronological replay is skipped), one whose requested symbol a var changes (the
// replay runs over every candle), and one whose replay spends the whole step budget (the worst case).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "analysis/division/division_analysis.hpp"
#include "requests/planning/request_history_plan.hpp"
#include "syntax/script_parser.hpp"

namespace {

constexpr std::size_t kCandles = 20000;

std::vector<duru::Candle> hourly_candles() {
  std::vector<duru::Candle> candles(kCandles);
  for (std::size_t k = 0; k < kCandles; ++k) {
    const double p = 100 + static_cast<double>(k % 50);
    candles[k] = duru::Candle{1704067200000 + static_cast<std::int64_t>(k) * 3600000, p, p + 1, p - 1, p, 1};
  }
  return candles;
}

const char* const kStatic =
    "//@version=5\nindicator(\"t\")\n"
    "sym = input.symbol(\"EX:BBB\")\n"
    "a = request.security(sym, \"D\", close, calc_bars_count = 300)\n"
    "b = request.security(syminfo.tickerid, \"W\", ta.sma(close, 5), calc_bars_count = 50)\n"
    "plot(a + b)\n";

const char* const kSwitching =
    "//@version=5\nindicator(\"t\")\n"
    "var syms = array.from(\"EX:AAA\", \"EX:BBB\", \"EX:CCC\")\n"
    "var k = 0\n"
    "if bar_index % 100 == 0\n    k := (k + 1) % syms.size()\n"
    "a = request.security(syms.get(k), \"D\", close, calc_bars_count = 300)\n"
    "plot(a + ta.sma(close, 20))\n";

const char* const kExhausting =
    "//@version=5\nindicator(\"t\")\n"
    "n = 0\nfor i = 0 to 4000\n    n := n + 1\n"
    "a = request.security(\"EX:BBB\", \"D\", close, calc_bars_count = n)\n"
    "plot(a)\n";

void plan(benchmark::State& state, const char* text) {
  auto program = duru::parse_script(text);
  if (!program) {
    state.SkipWithError(program.error().to_string().c_str());
    return;
  }
  const duru::DivisionAnalysis division = duru::analyze_division(*program);
  const std::vector<duru::Candle> candles = hourly_candles();
  for (auto _ : state) {
    duru::RequestPlan plan =
        duru::plan_request_history(duru::RequestPlanningInput{*program, "EX:AAA", "60", division, candles});
    benchmark::DoNotOptimize(plan);
  }
}

void BM_PlanStaticRequests(benchmark::State& state) { plan(state, kStatic); }
void BM_PlanSwitchingSymbol(benchmark::State& state) { plan(state, kSwitching); }
void BM_PlanExhaustedBudget(benchmark::State& state) { plan(state, kExhausting); }

BENCHMARK(BM_PlanStaticRequests)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanSwitchingSymbol)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanExhaustedBudget)->Unit(benchmark::kMillisecond);

}  // namespace

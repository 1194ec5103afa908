// Speed of array.push, array.get and array.set inside a script loop of 1,000,000 passes, through the whole
// builtin library, against the same loop without an array call; reported as time per loop pass. And the loops
// of a script function called once per bar (10,000 passes of `s += i`, and the same with an array.set and an
// array.get in each pass) against hand-written C++ loops doing the same work in the same process: time per
// pass of both and their ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analysis/qualifiers/qualifier_pass.hpp"
#include "script_bar_run.hpp"
#include "interpreter/bar_driver.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "setup/builtin_library.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

constexpr int kPasses = 1000000;

const char* const kScripts[] = {
    // A loop runs at most 100000 passes, so each script nests 10 x 100000.
    // push: a new array each bar, grown to a million elements
    "a = array.new_float(0)\nfor j = 0 to 9\n    for i = 0 to 99999\n        array.push(a, i)\n",
    // get: the sum of a million reads
    "var a = array.new_float(1000, 1)\ns = 0.0\nfor j = 0 to 9\n    for i = 0 to 99999\n"
    "        s += array.get(a, i % 1000)\n",
    // set: a million writes
    "var a = array.new_float(1000, 0)\nfor j = 0 to 9\n    for i = 0 to 99999\n        array.set(a, i % 1000, i)\n",
    // set in place: array.set(a, k, array.get(a, k) + 1)
    "var a = array.new_float(1000, 0)\nfor j = 0 to 9\n    for i = 0 to 99999\n        k = i % 1000\n"
    "        array.set(a, k, array.get(a, k) + 1)\n",
    // the loop alone
    "var a = array.new_float(1000, 0)\ns = 0.0\nfor j = 0 to 9\n    for i = 0 to 99999\n        s += i % 1000\n",
};

void BM_ArrayLoop(benchmark::State& state) {
  auto program = parse_script(std::string("//@version=5\nindicator(\"t\")\n") + kScripts[state.range(0)]);
  if (!program || !analyze_qualifiers(*program)) std::abort();
  std::vector<Candle> candles;
  for (int i = 0; i < 64; ++i) candles.push_back(Candle{1704067200000 + 86400000LL * i, 10, 11, 9, 10, 100});
  EvaluationServices services;
  auto engine = create_engine(std::move(*program), RunStrategySettings{}, candles, ChartBinding{}, std::nullopt,
                              services);
  engine->builtin_handlers = &builtin_library();
  if (!init_chart_constants(*engine)) std::abort();
  std::uint64_t bar = 0;
  for (auto _ : state) {
    // A fresh engine every 64 bars keeps the bar index inside the candles.
    if (bar == candles.size()) {
      state.PauseTiming();
      auto again = parse_script(std::string("//@version=5\nindicator(\"t\")\n") + kScripts[state.range(0)]);
      if (!again || !analyze_qualifiers(*again)) std::abort();
      engine = create_engine(std::move(*again), RunStrategySettings{}, candles, ChartBinding{}, std::nullopt,
                             services);
      engine->builtin_handlers = &builtin_library();
      if (!init_chart_constants(*engine)) std::abort();
      bar = 0;
      state.ResumeTiming();
    }
    Status ok = run_bar(*engine, bar, candles[bar], engine->program.statements, 63, 0, false);
    if (!ok) {
      state.SkipWithError(ok.error().to_string().c_str());
      break;
    }
    ++bar;
  }
  state.counters["per_pass"] = benchmark::Counter(static_cast<double>(kPasses),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

BENCHMARK(BM_ArrayLoop)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// A function whose loop runs 10,000 passes, called once per bar with the bar's close.
constexpr int kFunctionPasses = 10000;
constexpr std::size_t kFunctionBars = 300;

struct FunctionLoop {
  const char* label;
  const char* script;
};

const FunctionLoop kFunctionLoops[] = {
    {"s += i", R"(//@version=5
indicator("b")
f(v) =>
    s = 0.0
    for i = 0 to 9999
        s += i
    s + v
x = f(close)
)"},
    {"array.set and array.get", R"(//@version=5
indicator("b")
var a = array.new_float(100, 0)
f(v) =>
    s = 0.0
    for i = 0 to 9999
        array.set(a, i % 100, i)
        s += array.get(a, i % 100)
    s + v
x = f(close)
)"},
};

// The same function by hand: the array is kept across calls as the script's var array is.
[[gnu::noipa]] double plain_function(int which, double v, std::vector<double>& a) {
  double s = 0.0;
  if (which == 0) {
    for (int i = 0; i < kFunctionPasses; ++i) s += static_cast<double>(i);
  } else {
    for (int i = 0; i < kFunctionPasses; ++i) {
      const std::size_t k = static_cast<std::size_t>(i % 100);
      a[k] = static_cast<double>(i);
      s += a[k];
    }
  }
  return s + v;
}

void BM_FunctionLoop(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  std::vector<Candle> bars;
  for (std::size_t i = 0; i < kFunctionBars; ++i) {
    const double c = 100 + static_cast<double>(i % 17);
    bars.push_back(Candle{1704067200000 + static_cast<std::int64_t>(i) * 60000, c, c, c, c, 1000});
  }
  double seconds = 0, plain_seconds = 0;
  for (auto _ : state) {
    bench::ScriptBarRun run(kFunctionLoops[which].script, bars);
    const double elapsed = run.run(0, bars.size());
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    std::vector<double> a(100, 0.0);
    double sum = 0;
    const double start = bench::thread_cpu_seconds();
    for (const Candle& bar : bars) sum += plain_function(which, bar.close, a);
    plain_seconds += bench::thread_cpu_seconds() - start;
    benchmark::DoNotOptimize(sum);
  }
  state.SetLabel(kFunctionLoops[which].label);
  const double passes = static_cast<double>(kFunctionPasses) * kFunctionBars * static_cast<double>(state.iterations());
  state.counters["ns_per_pass"] = seconds * 1e9 / passes;
  state.counters["plain_ns_per_pass"] = plain_seconds * 1e9 / passes;
  state.counters["ratio"] = seconds / plain_seconds;
}

BENCHMARK(BM_FunctionLoop)->DenseRange(0, 1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duru

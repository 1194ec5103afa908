// Speed of array.push, array.get and array.set inside a script loop of 1,000,000 passes, through the whole
// builtin library, against the same loop without an array call; reported as time per loop pass.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analysis/qualifiers/qualifier_pass.hpp"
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

}  // namespace
}  // namespace duru

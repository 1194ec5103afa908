// Cost per bar of a var array or map that changes on every bar, against the same script without the
// collection call, at 10,000 and 100,000 bars: a cost that grows with the collection's size shows as a
// per-bar time that grows with the number of bars. Each iteration runs the collection script and its
// baseline alternately over the same stretches of bars, and reports `ns_per_bar`, `baseline_ns_per_bar` and
// their `ratio`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "script_bar_run.hpp"

namespace duru {
namespace {

struct Pattern {
  const char* label;
  const char* script;    // the lines after the declaration
  const char* baseline;  // the same without the collection call
};

const Pattern kPatterns[] = {
    {"map.put", "var m = map.new<int, float>()\nmap.put(m, bar_index % 50000, close)\nx = close + 1\n",
     "var m = map.new<int, float>()\nx = close + 1\n"},
    {"array.push", "var a = array.new_float(0)\narray.push(a, close)\nx = close + 1\n",
     "var a = array.new_float(0)\nx = close + 1\n"},
    {"array.set of 100000", "var a = array.new_float(100000, 0)\narray.set(a, bar_index % 100000, close)\nx = close + 1\n",
     "var a = array.new_float(100000, 0)\nx = close + 1\n"},
    {"array.push of objects", "type P\n    float v\nvar a = array.new<P>()\narray.push(a, P.new(close))\nx = close + 1\n",
     "type P\n    float v\nvar a = array.new<P>()\nx = close + 1\n"},
    {"array.push of objects with an array field",
     "type P\n    array<float> v\nvar a = array.new<P>()\narray.push(a, P.new(array.from(close)))\n"
     "x = array.size(array.get(a, array.size(a) - 1).v) + close\n",
     "type P\n    array<float> v\nvar a = array.new<P>()\nx = 1 + close\n"},
    {"array.push of a kept object's array field",
     "type P\n    array<float> v\nvar p = P.new(array.new_float(1))\nvar a = array.new<array<float>>()\n"
     "array.set(p.v, 0, close)\narray.push(a, p.v)\nx = close + 1\n",
     "type P\n    array<float> v\nvar p = P.new(array.new_float(1))\nvar a = array.new<array<float>>()\n"
     "array.set(p.v, 0, close)\nx = close + 1\n"},
};

std::vector<Candle> candles(std::size_t count) {
  std::vector<Candle> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double c = 100 + 10 * std::sin(static_cast<double>(i) * 0.01);
    out.push_back(Candle{1704067200000 + static_cast<std::int64_t>(i) * 60000, c, c, c, c, 1000});
  }
  return out;
}

std::string script_of(const char* lines) { return std::string("//@version=5\nindicator(\"b\")\n") + lines; }

// Arguments: the pattern, the number of bars.
void BM_VarCollectionPerBar(benchmark::State& state) {
  const Pattern& pattern = kPatterns[state.range(0)];
  const std::vector<Candle> bars = candles(static_cast<std::size_t>(state.range(1)));
  constexpr std::size_t kStretch = 1000;
  double seconds = 0, baseline = 0;
  for (auto _ : state) {
    bench::ScriptBarRun run(script_of(pattern.script), bars);
    bench::ScriptBarRun base(script_of(pattern.baseline), bars);
    double script_time = 0;
    for (std::size_t from = 0; from < bars.size(); from += kStretch) {
      const std::size_t to = std::min(bars.size(), from + kStretch);
      script_time += run.run(from, to);
      baseline += base.run(from, to);
    }
    state.SetIterationTime(script_time);
    seconds += script_time;
  }
  state.SetLabel(pattern.label);
  const double runs = static_cast<double>(state.iterations()) * static_cast<double>(bars.size());
  state.counters["ns_per_bar"] = seconds * 1e9 / runs;
  state.counters["baseline_ns_per_bar"] = baseline * 1e9 / runs;
  state.counters["ratio"] = seconds / baseline;
}
BENCHMARK(BM_VarCollectionPerBar)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {10000, 100000}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duru

// The compiled loop body wherever the loop stands: a script function whose counted loop of 10,000 passes of
// `s += i` stands directly in the function, in an if, in an else, in a switch arm, in a while body, in a
// nested for, in a method, in a function called by another, in a top-level if, and as the value of an if
// (the loop the last statement of the branch the function returns), called once per bar. Each iteration runs
// the shape and the direct loop over the same bars; reported as time per pass of both and their ratio.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "script_bar_run.hpp"

namespace duru {
namespace {

constexpr int kPasses = 10000;
constexpr std::size_t kBars = 300;

struct Shape {
  const char* label;
  const char* body;  // the script after the declaration line
};

const Shape kShapes[] = {
    {"direct", R"(f(v) =>
    s = 0.0
    for i = 0 to 9999
        s += i
    s + v
x = f(close)
)"},
    {"in if", R"(f(v) =>
    s = 0.0
    if v > 0
        for i = 0 to 9999
            s += i
    s + v
x = f(close)
)"},
    {"in else", R"(f(v) =>
    s = 0.0
    if v < 0
        s := -1.0
    else
        for i = 0 to 9999
            s += i
    s + v
x = f(close)
)"},
    {"in switch arm", R"(f(v) =>
    s = 0.0
    switch
        v > 0 =>
            for i = 0 to 9999
                s += i
        =>
            s := -1.0
    s + v
x = f(close)
)"},
    {"in while body", R"(f(v) =>
    s = 0.0
    k = 0
    while k < 1
        k += 1
        for i = 0 to 9999
            s += i
    s + v
x = f(close)
)"},
    {"in nested for", R"(f(v) =>
    s = 0.0
    for j = 0 to 0
        for i = 0 to 9999
            s += i
    s + v
x = f(close)
)"},
    {"in method", R"(method total(float v, int n) =>
    s = 0.0
    if n > 0
        for i = 0 to n - 1
            s += i
    s + v
x = close.total(10000)
)"},
    {"in nested function", R"(g(v) =>
    s = 0.0
    if v > 0
        for i = 0 to 9999
            s += i
    s + v
f(v) => g(v)
x = f(close)
)"},
    {"in top-level if", R"(s = 0.0
if close > 0
    for i = 0 to 9999
        s += i
x = s + close
)"},
    {"as the value of an if", R"(f(v) =>
    s = 0.0
    if v > 0
        for i = 0 to 9999
            s += i
x = f(close)
)"},
};

std::string script_of(const char* body) { return std::string("//@version=5\nindicator(\"b\")\n") + body; }

void BM_LoopShape(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  std::vector<Candle> bars;
  for (std::size_t i = 0; i < kBars; ++i) {
    const double c = 100 + static_cast<double>(i % 17);
    bars.push_back(Candle{1704067200000 + static_cast<std::int64_t>(i) * 60000, c, c, c, c, 1000});
  }
  double seconds = 0, direct_seconds = 0;
  for (auto _ : state) {
    bench::ScriptBarRun run(script_of(shape.body), bars);
    const double elapsed = run.run(0, bars.size());
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    bench::ScriptBarRun direct(script_of(kShapes[0].body), bars);
    direct_seconds += direct.run(0, bars.size());
  }
  state.SetLabel(shape.label);
  const double passes = static_cast<double>(kPasses) * kBars * static_cast<double>(state.iterations());
  state.counters["ns_per_pass"] = seconds * 1e9 / passes;
  state.counters["direct_ns_per_pass"] = direct_seconds * 1e9 / passes;
  state.counters["ratio"] = seconds / direct_seconds;
}

BENCHMARK(BM_LoopShape)->DenseRange(0, 9)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duru

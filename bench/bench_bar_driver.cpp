// Speed of the bar driver: a 20-line script and a 30-node script without orders run bar by bar over
// 1,000,000 candles; the same driver with no statements, whose time is the per-bar overhead outside the
// script's own nodes (series, per-bar values, commit, trimming); with one plain assignment; and with one var
// declaration. "nodes" counts the expression nodes of the script's statements.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "thread_cpu_time.hpp"
#include "interpreter/bar_driver.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "interpreter/interpreter_services.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

class NoCalls : public InterpreterServices {
 public:
  Result<Value> eval_call(Engine&, const Expression&) override { return EngineError("no calls in this benchmark"); }
};

constexpr const char* kScript = R"(//@version=5
indicator("bench")
var float count = 0
count := count + 1
range = high - low
body = close - open
mid = (high + low) / 2
up = close > open
prev = close[1]
change = close - open[1]
ratio = range > 0 ? body / range : 0
var float total = 0
total := total + body
avg = total / count
hi2 = high > high[1] ? high : high[1]
lo2 = low < low[1] ? low : low[1]
spread = hi2 - lo2
signal = up and ratio > 0.5
var int streak = 0
streak := up ? streak + 1 : 0
score = signal ? mid * 2 : mid
out = score + spread - avg
)";

constexpr const char* kThirtyNodeScript = R"(//@version=5
indicator("bench")
range = high - low
body = close - open
up = close > open
var float total = 0
total := total + body
ratio = range > 0 ? body / range : 0
out = up ? ratio + close[1] : -total
)";

constexpr const char* kEmptyScript = "//@version=5\nindicator(\"bench\")\n";

// One plain assignment: its time less the empty bar's is what a script pays per assigned variable.
constexpr const char* kOneAssignmentScript = "//@version=5\nindicator(\"bench\")\nx = close\n";

// One var declaration, which takes its kept value on every bar after the first.
constexpr const char* kOneVarScript = "//@version=5\nindicator(\"bench\")\nvar float x = 0\n";

constexpr std::size_t kBars = 1000000;

std::vector<Candle> candles() {
  std::vector<Candle> out;
  out.reserve(kBars);
  for (std::size_t i = 0; i < kBars; ++i) {
    double base = 100 + 10 * std::sin(static_cast<double>(i) * 0.01);
    double swing = 1 + static_cast<double>(i % 7) * 0.25;
    out.push_back(Candle{1704067200000 + static_cast<std::int64_t>(i) * 60000, base, base + swing, base - swing,
                         base + (i % 2 ? 0.5 : -0.5), 1000 + static_cast<double>(i % 13)});
  }
  return out;
}

std::uint32_t statement_nodes(const std::string& script) {
  auto program = parse_script(script);
  auto empty = parse_script(kEmptyScript);
  if (!program || !empty) std::abort();
  return program->next_expr_id - empty->next_expr_id;
}

void run_bars(benchmark::State& state, const std::string& script) {
  NoCalls services;
  double seconds = 0;
  state.counters["nodes"] = statement_nodes(script);
  for (auto _ : state) {
    auto program = parse_script(script);
    if (!program) std::abort();
    auto engine = create_engine(std::move(*program), RunStrategySettings{}, candles(), ChartBinding{}, "1", services);
    if (!init_chart_constants(*engine)) std::abort();
    const std::vector<Statement> statements = engine->program.statements;
    const double start = bench::thread_cpu_seconds();
    for (std::size_t i = 0; i < kBars; ++i) {
      if (!run_bar(*engine, i, engine->candles[i], statements, kBars - 1.0, 0.0, false)) std::abort();
    }
    double elapsed = bench::thread_cpu_seconds() - start;
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  const double bars = static_cast<double>(kBars) * static_cast<double>(state.iterations());
  state.counters["bars_per_second"] = bars / seconds;
  state.counters["ns_per_bar"] = seconds * 1e9 / bars;
}

void BM_TwentyLineScript(benchmark::State& state) { run_bars(state, kScript); }
void BM_ThirtyNodeScript(benchmark::State& state) { run_bars(state, kThirtyNodeScript); }
void BM_NoStatements(benchmark::State& state) { run_bars(state, kEmptyScript); }
void BM_OneAssignment(benchmark::State& state) { run_bars(state, kOneAssignmentScript); }
void BM_OneVarDeclaration(benchmark::State& state) { run_bars(state, kOneVarScript); }

BENCHMARK(BM_TwentyLineScript)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ThirtyNodeScript)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_NoStatements)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_OneAssignment)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_OneVarDeclaration)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace duru

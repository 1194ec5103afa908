// Speed of calls: a builtin dispatched through the name index to its handler, and a script function call with
// its frame, scoped parameters and body, reported as time per call; and a top-level script calling a small
// script function once per bar, run by the bar driver over 1,000,000 bars, reported as time per bar. The
// script function call is set against the same calls written in C++ and timed in the same process.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "analysis/division/division_analysis.hpp"
#include "script_bar_run.hpp"
#include "interpreter/bar_series.hpp"
#include "interpreter/builtin_handler.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/engine_state.hpp"
#include "interpreter/interpreter_handlers.hpp"
#include "interpreter/statement_executor.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

// A handler that evaluates nothing, so the figure is the dispatch itself.
Result<Value> constant_handler(Engine&, const BuiltinCall& call) { return Value::number(call.slot); }

class CallBench {
 public:
  explicit CallBench(const std::string& body) {
    auto program = parse_script("//@version=5\nindicator(\"bench\")\n" + body);
    if (!program) std::abort();
    DivisionAnalysis division = analyze_division(*program);
    engine_ = std::make_unique<Engine>(std::move(*program), std::move(division), services_);
    table_.set(HandlerId::builtin_ta_sma, constant_handler);
    engine_->builtin_handlers = &table_;
    start_bar_series(*engine_, Candle{0, 10, 12, 9, 11, 100}, 60000);
  }

  // Runs the script's last statement once.
  void run() {
    Status r = exec_statement(*engine_, engine_->program.statements.back());
    if (!r) std::abort();
  }

 private:
  EvaluationServices services_;
  BuiltinHandlerTable table_ = interpreter_builtin_handlers();
  std::unique_ptr<Engine> engine_;
};

// Ten calls per statement, so the statement's own cost is spread over them.
const char* kBuiltinCalls =
    "x = ta.sma(close, 3) + ta.sma(close, 3) + ta.sma(close, 3) + ta.sma(close, 3) + ta.sma(close, 3) + "
    "ta.sma(close, 3) + ta.sma(close, 3) + ta.sma(close, 3) + ta.sma(close, 3) + ta.sma(close, 3)\n";

const char* kUserCalls =
    "f(a) => a\n"
    "x = f(close) + f(close) + f(close) + f(close) + f(close) + f(close) + f(close) + f(close) + f(close) + "
    "f(close)\n";

void BM_BuiltinDispatch(benchmark::State& state) {
  CallBench bench(kBuiltinCalls);
  for (auto _ : state) bench.run();
  state.SetItemsProcessed(state.iterations() * 10);
  state.counters["ns_per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations() * 10),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuiltinDispatch);

// The script's function by hand, kept out of line (and out of the optimiser's view) so that each call is a call.
[[gnu::noipa]] double plain_f(double a) { return a; }

// Against ten out-of-line C++ calls adding up the same way, timed over as many statements right after.
void BM_UserFunctionCall(benchmark::State& state) {
  CallBench calls_bench(kUserCalls);
  const double start = bench::thread_cpu_seconds();
  for (auto _ : state) calls_bench.run();
  const double seconds = bench::thread_cpu_seconds() - start;
  const double plain_start = bench::thread_cpu_seconds();
  double close = 11;
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    benchmark::DoNotOptimize(close);
    double x = plain_f(close) + plain_f(close) + plain_f(close) + plain_f(close) + plain_f(close) +
               plain_f(close) + plain_f(close) + plain_f(close) + plain_f(close) + plain_f(close);
    benchmark::DoNotOptimize(x);
  }
  const double plain_seconds = bench::thread_cpu_seconds() - plain_start;
  const double calls = static_cast<double>(state.iterations()) * 10;
  state.SetItemsProcessed(state.iterations() * 10);
  state.counters["ns_per_call"] = seconds * 1e9 / calls;
  state.counters["plain_ns_per_call"] = plain_seconds * 1e9 / calls;
  state.counters["ratio"] = seconds / plain_seconds;
}
BENCHMARK(BM_UserFunctionCall);

// One call per bar of a function with a three-statement body, its argument a builtin call.
constexpr const char* kScriptFunctionPerBar = R"(//@version=5
indicator("bench")
f(v) =>
    a = v * 2
    b = a - close
    b + 1
x = f(ta.sma(close, 3) + 1)
)";

constexpr std::size_t kBars = 1000000;

std::vector<Candle> candles() {
  std::vector<Candle> out;
  out.reserve(kBars);
  for (std::size_t i = 0; i < kBars; ++i) {
    double base = 100 + 10 * std::sin(static_cast<double>(i) * 0.01);
    out.push_back(Candle{1704067200000 + static_cast<std::int64_t>(i) * 60000, base, base + 1, base - 1,
                         base + (i % 2 ? 0.5 : -0.5), 1000});
  }
  return out;
}

void BM_ScriptFunctionPerBar(benchmark::State& state) {
  const std::vector<Candle> bars = candles();
  double seconds = 0;
  for (auto _ : state) {
    const double elapsed = bench::run_script_bars(kScriptFunctionPerBar, bars);
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  state.counters["ns_per_bar"] = seconds * 1e9 / (static_cast<double>(kBars) * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ScriptFunctionPerBar)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace duru

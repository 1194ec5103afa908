// Speed of calls: a builtin dispatched through the name index to its handler, and a script function call with
// its frame, scoped parameters and body, reported as time per call.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "analysis/division/division_analysis.hpp"
#include "interpreter/bar_series.hpp"
#include "interpreter/builtin_handler.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/engine_state.hpp"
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
  BuiltinHandlerTable table_;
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

void BM_UserFunctionCall(benchmark::State& state) {
  CallBench bench(kUserCalls);
  for (auto _ : state) bench.run();
  state.SetItemsProcessed(state.iterations() * 10);
  state.counters["ns_per_call"] =
      benchmark::Counter(static_cast<double>(state.iterations() * 10),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UserFunctionCall);

}  // namespace
}  // namespace duru

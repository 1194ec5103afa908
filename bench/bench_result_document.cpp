// Speed of writing the result document: the bundled crossover strategy and a strategy that places no order,
// each run once over 1,000,000 generated hourly bars, then their documents built as the charter builds them
// (report sums, trades, curves and one equity row per bar). Reported: the time of one document and its cost
// per bar.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../examples/candle_generator.hpp"
#include "setup/offline_run.hpp"
#include "setup/strategy_declaration_reader.hpp"
#include "syntax/script_parser.hpp"
#include "thread_cpu_time.hpp"
#include "ui_result.hpp"

namespace duru {
namespace {

constexpr std::size_t kBars = 1000000;

std::string read_example(const char* name) {
  std::ifstream in(std::string(TOLVAR_EXAMPLES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void time_document(benchmark::State& state, const std::string& script) {
  auto program = parse_script(script);
  if (!program) {
    state.SkipWithError(program.error().to_string().c_str());
    return;
  }
  auto declaration = read_strategy_declaration(*program);
  if (!declaration) {
    state.SkipWithError(declaration.error().to_string().c_str());
    return;
  }
  ChartBinding binding;
  binding.symbol = "SIM";
  auto run = run_offline(script, examples::generate_candles(kBars), binding, *declaration);
  if (!run) {
    state.SkipWithError(run.error().to_string().c_str());
    return;
  }
  double seconds = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const double start = bench::thread_cpu_seconds();
    std::string document = charter::build_ui_result(*run, run->candles, *declaration, binding, 0, 0);
    const double elapsed = bench::thread_cpu_seconds() - start;
    bytes = document.size();
    benchmark::DoNotOptimize(document.data());
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  const double bars = static_cast<double>(kBars) * static_cast<double>(state.iterations());
  state.counters["ns_per_bar"] = seconds * 1e9 / bars;
  state.counters["document_mb"] = static_cast<double>(bytes) / 1e6;
}

void BM_CrossoverResultDocument(benchmark::State& state) { time_document(state, read_example("crossover.duru")); }
void BM_EmptyStrategyResultDocument(benchmark::State& state) {
  time_document(state, "//@version=5\nstrategy(\"empty\")\n");
}

BENCHMARK(BM_CrossoverResultDocument)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_EmptyStrategyResultDocument)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
}  // namespace duru

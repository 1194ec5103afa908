// Speed of writing the result document: the bundled crossover strategy and a strategy that places no order,
// each run once over 1,000,000 generated hourly bars, then their documents written as the charter writes them
// (report sums, trades, curves and one equity row per bar), part by part to a sink that only counts the bytes.
// Reported: the time of one document and its cost per bar, and beside it the cost per bar of the same
// document built whole in memory.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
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
  double seconds = 0, whole_seconds = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    const charter::DocumentSink count = [&bytes](std::string_view part) {
      benchmark::DoNotOptimize(part.data());
      bytes += part.size();
      return true;
    };
    const double start = bench::thread_cpu_seconds();
    const bool written = charter::write_ui_result(*run, run->candles, *declaration, binding, 0, 0, count);
    const double elapsed = bench::thread_cpu_seconds() - start;
    if (!written) {
      state.SkipWithError("the sink refused a part");
      return;
    }
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    const double whole_start = bench::thread_cpu_seconds();
    std::string document = charter::build_ui_result(*run, run->candles, *declaration, binding, 0, 0);
    benchmark::DoNotOptimize(document.data());
    whole_seconds += bench::thread_cpu_seconds() - whole_start;
  }
  const double bars = static_cast<double>(kBars) * static_cast<double>(state.iterations());
  state.counters["ns_per_bar"] = seconds * 1e9 / bars;
  state.counters["whole_ns_per_bar"] = whole_seconds * 1e9 / bars;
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

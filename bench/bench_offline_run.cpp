// Speed of a whole offline backtest: the bundled crossover strategy over 1,000,000 generated hourly bars
// through run_offline (compile, engine, strategy emulator, every bar and the collected result).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../examples/candle_generator.hpp"
#include "setup/offline_run.hpp"
#include "thread_cpu_time.hpp"

namespace duru {
namespace {

constexpr std::size_t kBars = 1000000;

std::string read_example(const char* name) {
  std::ifstream in(std::string(TOLVAR_EXAMPLES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void BM_CrossoverOfflineRun(benchmark::State& state) {
  const std::string script = read_example("crossover.duru");
  const std::vector<Candle> candles = examples::generate_candles(kBars);
  ChartBinding binding;
  binding.symbol = "SIM";
  double seconds = 0;
  std::size_t trades = 0;
  for (auto _ : state) {
    const double start = bench::thread_cpu_seconds();
    auto run = run_offline(script, candles, binding, std::nullopt);
    const double elapsed = bench::thread_cpu_seconds() - start;
    if (!run) {
      state.SkipWithError(run.error().to_string().c_str());
      return;
    }
    trades = run->closed_trades.size();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  const double bars = static_cast<double>(kBars) * static_cast<double>(state.iterations());
  state.counters["bars_per_second"] = bars / seconds;
  state.counters["closed_trades"] = static_cast<double>(trades);
}

BENCHMARK(BM_CrossoverOfflineRun)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace duru

// Speed of a whole offline backtest: the bundled crossover strategy over 1,000,000 generated hourly bars
// through run_offline (compile, engine, strategy emulator, every bar and the collected result), against a
// hand-written C++ loop doing the same work over the same candles in the same process: both moving averages,
// the crosses, the reversals filled at the next bar's open with percent-of-equity sizing and commission, the
// closed trades and one equity sample per bar. Reported: bars per second of the script, the plain loop's time
// and the ratio of the two. Beside it, the same run of a strategy that places no order.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../examples/candle_generator.hpp"
#include "plain_crossover.hpp"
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
  double seconds = 0, plain_seconds = 0;
  std::size_t trades = 0, plain_trades = 0;
  for (auto _ : state) {
    // The candles are handed over as the charter hands over the ones it read; the copy is made untimed.
    std::vector<Candle> bars = candles;
    const double start = bench::thread_cpu_seconds();
    auto run = run_offline(script, std::move(bars), binding, std::nullopt);
    const double elapsed = bench::thread_cpu_seconds() - start;
    if (!run) {
      state.SkipWithError(run.error().to_string().c_str());
      return;
    }
    trades = run->closed_trades.size();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    const double plain_start = bench::thread_cpu_seconds();
    bench::PlainRun plain = bench::run_plain_crossover(candles);
    benchmark::DoNotOptimize(plain.equity.data());
    plain_seconds += bench::thread_cpu_seconds() - plain_start;
    plain_trades = plain.trades.size();
  }
  const double bars = static_cast<double>(kBars) * static_cast<double>(state.iterations());
  state.counters["bars_per_second"] = bars / seconds;
  state.counters["closed_trades"] = static_cast<double>(trades);
  state.counters["plain_closed_trades"] = static_cast<double>(plain_trades);
  state.counters["plain_ms"] = plain_seconds * 1e3 / static_cast<double>(state.iterations());
  state.counters["ratio"] = seconds / plain_seconds;
}

BENCHMARK(BM_CrossoverOfflineRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// A strategy that never places an order over the same bars: what every bar costs the run and the emulator
// when nothing is pending and no trade is open, reported per bar.
void BM_EmptyStrategyOfflineRun(benchmark::State& state) {
  const std::string script = "//@version=5\nstrategy(\"empty\")\n";
  const std::vector<Candle> candles = examples::generate_candles(kBars);
  ChartBinding binding;
  binding.symbol = "SIM";
  double seconds = 0;
  for (auto _ : state) {
    std::vector<Candle> bars = candles;
    const double start = bench::thread_cpu_seconds();
    auto run = run_offline(script, std::move(bars), binding, std::nullopt);
    const double elapsed = bench::thread_cpu_seconds() - start;
    if (!run) {
      state.SkipWithError(run.error().to_string().c_str());
      return;
    }
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  const double bars = static_cast<double>(kBars) * static_cast<double>(state.iterations());
  state.counters["bars_per_second"] = bars / seconds;
  state.counters["ns_per_bar"] = seconds * 1e9 / bars;
}

BENCHMARK(BM_EmptyStrategyOfflineRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
}  // namespace duru

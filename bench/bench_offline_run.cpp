// Speed of a whole offline backtest: the bundled crossover strategy over 1,000,000 generated hourly bars
// through run_offline (compile, engine, strategy emulator, every bar and the collected result), against a
// hand-written C++ loop doing the same work over the same candles in the same process: both moving averages,
// the crosses, the reversals filled at the next bar's open with percent-of-equity sizing and commission, the
// closed trades and one equity sample per bar. Reported: bars per second of the script, the plain loop's time
// and the ratio of the two. Beside it, the same run of a strategy that places no order.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The crossover written by hand: the lengths, capital, sizing and commission of examples/crossover.duru.
struct PlainTrade {
  std::int64_t entry_time, exit_time;
  double entry_price, exit_price, quantity, profit, commission;
};

struct PlainRun {
  std::vector<PlainTrade> trades;
  std::vector<EquityPoint> equity;
};

// A simple moving average kept by its window's running sum, recomputed from the window in written order so
// that it is the same number a fresh sum would give.
class PlainSma {
 public:
  explicit PlainSma(std::size_t length) : length_(length) {}
  double next(const std::vector<Candle>& bars, std::size_t i) const {
    if (i + 1 < length_) return NAN;
    double sum = 0;
    for (std::size_t k = i + 1 - length_; k <= i; ++k) sum += bars[k].close;
    return sum / static_cast<double>(length_);
  }

 private:
  std::size_t length_;
};

PlainRun run_plain_crossover(const std::vector<Candle>& bars) {
  constexpr double kCapital = 10000, kPercent = 50, kCommission = 0.05 / 100;
  PlainRun run;
  run.equity.reserve(bars.size());
  const PlainSma fast(20), slow(50);
  double net = 0, position = 0, entry_price = 0, entry_commission = 0;
  std::int64_t entry_time = 0;
  int pending = 0;  // +1 long, -1 short, 0 none
  double previous_fast = NAN, previous_slow = NAN;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const Candle& bar = bars[i];
    if (pending != 0 && (position > 0 ? 1 : position < 0 ? -1 : 0) != pending) {
      const double price = bar.open;
      if (position != 0) {
        const double size = std::fabs(position);
        const double exit_commission = size * price * kCommission;
        const double profit = (position > 0 ? price - entry_price : entry_price - price) * size - entry_commission -
                              exit_commission;
        net += profit;
        run.trades.push_back(
            PlainTrade{entry_time, bar.time, entry_price, price, position, profit, entry_commission + exit_commission});
      }
      const double equity = kCapital + net;
      const double size = std::floor(equity * kPercent / 100 / price * 1e6) / 1e6;
      position = pending * size;
      entry_price = price;
      entry_time = bar.time;
      entry_commission = size * price * kCommission;
    }
    pending = 0;
    const double f = fast.next(bars, i), s = slow.next(bars, i);
    if (f > s && previous_fast <= previous_slow) pending = 1;
    if (f < s && previous_fast >= previous_slow) pending = -1;
    previous_fast = f;
    previous_slow = s;
    const double open_profit = position == 0 ? 0 : (bar.close - entry_price) * position;
    run.equity.push_back(EquityPoint{bar.time + 3600000, kCapital + net + open_profit, open_profit, position,
                                     position == 0 ? 0u : 1u});
  }
  return run;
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
    PlainRun plain = run_plain_crossover(candles);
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

// Speed of ta.sma, ta.ema, ta.rma and ta.wma in scripts run bar by bar by the bar driver, the dispatcher and
// the builtin library, against a plain loop computing the same average over the same closes; reported as time
// per bar. The script "x = close" gives the cost of the bar loop itself, so an indicator's own cost is its time
// less that one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "script_bar_run.hpp"

namespace duru {
namespace {

constexpr std::size_t kBars = 1000000;
constexpr std::uint64_t kLength = 14;

double close_at(std::size_t i) {
  return 100 + 10 * std::sin(static_cast<double>(i) * 0.01) + (i % 2 ? 0.5 : -0.5);
}

struct Indicator {
  const char* text;
  unsigned version;
};

const Indicator kIndicators[] = {
    {"ta.sma(close, 14)", 6},
    {"ta.ema(close, 14)", 6},
    {"ta.rma(close, 14)", 6},
    {"ta.wma(close, 14)", 6},  // window from the history of close
    {"ta.wma(close, 14)", 5},  // incremental state
    {"close", 6},              // no call: the cost of the bar loop itself
};

std::vector<Candle> candles() {
  std::vector<Candle> out;
  out.reserve(kBars);
  for (std::size_t i = 0; i < kBars; ++i) {
    double c = close_at(i);
    out.push_back(Candle{1704067200000 + static_cast<std::int64_t>(i) * 60000, c, c, c, c, 1000});
  }
  return out;
}

// Runs the script over the candles; the time of the bar loop alone.
double run_script(const Indicator& indicator, const std::vector<Candle>& bars) {
  const std::string script = "//@version=" + std::to_string(indicator.version) + "\nindicator(\"b\")\nx = " +
                             indicator.text + "\n";
  return bench::run_script_bars(script, bars);
}

// The same averages over a plain array.
double run_plain(std::size_t which, const std::vector<double>& closes) {
  const std::size_t n = kLength;
  double sum = 0, average = 0, seed = 0;
  for (std::size_t i = 0; i < closes.size(); ++i) {
    switch (which) {
      case 0:
        if (i + 1 >= n) {
          double s = 0;
          for (std::size_t k = i + 1 - n; k <= i; ++k) s += closes[k];
          sum += s / static_cast<double>(n);
        }
        break;
      case 1:
      case 2:
        if (i < n) {
          seed += closes[i];
          if (i + 1 == n) average = seed / static_cast<double>(n);
        } else if (which == 1) {
          double alpha = 2.0 / (static_cast<double>(n) + 1.0);
          average = (1 - alpha) * average + closes[i] * alpha;
        } else {
          average = (closes[i] + (static_cast<double>(n) - 1) * average) / static_cast<double>(n);
        }
        if (i + 1 >= n) sum += average;
        break;
      default:
        if (i + 1 >= n) {
          double s = 0;
          for (std::size_t k = 0; k < n; ++k) s += static_cast<double>(k + 1) * closes[i + 1 - n + k];
          sum += s / static_cast<double>(n * (n + 1) / 2);
        }
        break;
    }
  }
  return sum;
}

void BM_MovingAverageScript(benchmark::State& state) {
  const Indicator& indicator = kIndicators[state.range(0)];
  const std::vector<Candle> bars = candles();
  double seconds = 0;
  for (auto _ : state) {
    double elapsed = run_script(indicator, bars);
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  state.SetLabel(std::string(indicator.text) + " v" + std::to_string(indicator.version));
  state.counters["ns_per_bar"] = seconds * 1e9 / (static_cast<double>(state.iterations()) * kBars);
}
BENCHMARK(BM_MovingAverageScript)
    ->DenseRange(0, std::size(kIndicators) - 1)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_MovingAveragePlainLoop(benchmark::State& state) {
  std::vector<double> closes(kBars);
  for (std::size_t i = 0; i < kBars; ++i) closes[i] = close_at(i);
  const std::size_t which = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(run_plain(which, closes));
  const char* names[] = {"sma", "ema", "rma", "wma"};
  state.SetLabel(names[which]);
  state.counters["ns_per_bar"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBars,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MovingAveragePlainLoop)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duru

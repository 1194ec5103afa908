// Speed of ta.sma, ta.ema, ta.rma, ta.wma and ta.rsi in scripts run bar by bar by the bar driver, the dispatcher and
// the builtin library, against a plain loop computing the same average over the same closes; reported as time
// per bar. The script "x = close" gives the cost of the bar loop itself, so an indicator's own cost is its
// time less that one. Each iteration of an indicator's row times its script, the bar loop's script and the
// plain loop (the two scripts alternately, a few thousand bars at a time), so that the differences and ratios
// it reports come from runs made under the same load: `own_ns_per_bar` (the script less the bar loop),
// `plain_ns_per_bar`, `own_ratio` (the own cost over the plain loop's) and `script_ratio` (the whole script's
// time over the plain loop's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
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
    {"ta.rsi(close, 14)", 6},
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

// The script assigning the indicator's value to x on every bar.
std::string script_of(const Indicator& indicator) {
  return "//@version=" + std::to_string(indicator.version) + "\nindicator(\"b\")\nx = " + indicator.text +
         "\n";
}

// The bar loop's times for the indicator's script and, when `baseline` is set, for the baseline's script too,
// run alternately over the same stretches of bars, so that both see the machine's load of the same moments.
struct PairedTimes {
  double script = 0;
  double baseline = 0;
};
PairedTimes run_scripts(const Indicator& indicator, const Indicator* baseline,
                        const std::vector<Candle>& bars) {
  constexpr std::size_t kStretch = 4096;
  bench::ScriptBarRun run(script_of(indicator), bars);
  std::optional<bench::ScriptBarRun> base;
  if (baseline) base.emplace(script_of(*baseline), bars);
  PairedTimes times;
  for (std::size_t from = 0; from < bars.size(); from += kStretch) {
    const std::size_t to = std::min(bars.size(), from + kStretch);
    times.script += run.run(from, to);
    if (base) times.baseline += base->run(from, to);
  }
  return times;
}

// The same averages over a plain array.
double run_plain(std::size_t which, const std::vector<double>& closes) {
  const std::size_t n = kLength;
  double sum = 0, average = 0, seed = 0;
  double previous = 0, gain_seed = 0, loss_seed = 0, gains = 0, losses = 0;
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
      case 3:
        if (i + 1 >= n) {
          double s = 0;
          for (std::size_t k = 0; k < n; ++k) s += static_cast<double>(k + 1) * closes[i + 1 - n + k];
          sum += s / static_cast<double>(n * (n + 1) / 2);
        }
        break;
      default: {
        // Wilder averages of the gains and losses, each seeded by the mean of its first n values.
        const double x = closes[i];
        if (i > 0) {
          const double change = x - previous;
          const double gain = std::max(change, 0.0), loss = std::max(-change, 0.0);
          const double length = static_cast<double>(n);
          if (i <= n) {
            gain_seed += gain;
            loss_seed += loss;
            if (i == n) {
              gains = gain_seed / length;
              losses = loss_seed / length;
            }
          } else {
            gains = (gain + (length - 1.0) * gains) / length;
            losses = (loss + (length - 1.0) * losses) / length;
          }
          if (i >= n) sum += losses == 0.0 ? 100.0 : 100.0 - 100.0 / (gains / losses + 1.0);
        }
        previous = x;
        break;
      }
    }
  }
  return sum;
}

// The plain loop's CPU seconds per pass over the closes: the median of a few timings of ten passes each,
// since the first passes after a script's run are slower (caches and predictors hold the script's work).
double time_plain(std::size_t which, const std::vector<double>& closes) {
  constexpr int kTimings = 5;
  constexpr int kPasses = 10;
  std::array<double, kTimings> timings{};
  for (double& t : timings) {
    const double start = bench::thread_cpu_seconds();
    for (int k = 0; k < kPasses; ++k) benchmark::DoNotOptimize(run_plain(which, closes));
    t = (bench::thread_cpu_seconds() - start) / kPasses;
  }
  std::nth_element(timings.begin(), timings.begin() + kTimings / 2, timings.end());
  return timings[kTimings / 2];
}

// The plain loop of each script row; the bar loop's row has none.
constexpr std::size_t kNoPlainLoop = 99;
constexpr std::size_t kPlainLoopOf[] = {0, 1, 2, 3, 3, 4, kNoPlainLoop};
static_assert(std::size(kPlainLoopOf) == std::size(kIndicators));

void BM_MovingAverageScript(benchmark::State& state) {
  const std::size_t row = static_cast<std::size_t>(state.range(0));
  const Indicator& indicator = kIndicators[row];
  const Indicator& bar_loop = kIndicators[std::size(kIndicators) - 1];
  const std::size_t plain = kPlainLoopOf[row];
  const std::vector<Candle> bars = candles();
  std::vector<double> closes(kBars);
  for (std::size_t i = 0; i < kBars; ++i) closes[i] = close_at(i);
  double seconds = 0, own = 0, plain_seconds = 0;
  for (auto _ : state) {
    const PairedTimes times = run_scripts(indicator, plain == kNoPlainLoop ? nullptr : &bar_loop, bars);
    state.SetIterationTime(times.script);
    seconds += times.script;
    if (plain == kNoPlainLoop) continue;
    own += times.script - times.baseline;
    plain_seconds += time_plain(plain, closes);
  }
  state.SetLabel(std::string(indicator.text) + " v" + std::to_string(indicator.version));
  const double runs = static_cast<double>(state.iterations()) * kBars;
  state.counters["ns_per_bar"] = seconds * 1e9 / runs;
  if (plain == kNoPlainLoop) return;
  state.counters["own_ns_per_bar"] = own * 1e9 / runs;
  state.counters["plain_ns_per_bar"] = plain_seconds * 1e9 / runs;
  state.counters["own_ratio"] = own / plain_seconds;
  state.counters["script_ratio"] = seconds / plain_seconds;
}
BENCHMARK(BM_MovingAverageScript)
    ->DenseRange(0, std::size(kIndicators) - 1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_MovingAveragePlainLoop(benchmark::State& state) {
  std::vector<double> closes(kBars);
  for (std::size_t i = 0; i < kBars; ++i) closes[i] = close_at(i);
  const std::size_t which = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(run_plain(which, closes));
  const char* names[] = {"sma", "ema", "rma", "wma", "rsi"};
  state.SetLabel(names[which]);
  state.counters["ns_per_bar"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBars,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MovingAveragePlainLoop)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duru

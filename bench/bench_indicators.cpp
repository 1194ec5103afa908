// Speed of ta.rsi, ta.atr, ta.macd and ta.bb in scripts run bar by bar by the bar driver, the dispatcher and
// the builtin library, against a plain loop computing the same values over the same bars; reported as time
// per bar. The script "x = close" gives the cost of the bar loop itself, so an indicator's own cost is its
// time less that one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "interpreter/bar_driver.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "setup/builtin_library.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

constexpr std::size_t kBars = 1000000;

struct Prices {
  double high, low, close;
};

Prices prices_at(std::size_t i) {
  // The alternating half point outweighs the sine's slope of at most 0.1 a bar, so closes rise and
  // fall in turn, about 99.5 then 100.6, and RSI sees both gains and losses.
  const double c = 100 + 10 * std::sin(static_cast<double>(i) * 0.01) + (i % 2 ? 0.5 : -0.5);
  return {c + 1 + static_cast<double>(i % 3) * 0.25, c - 1 - static_cast<double>(i % 5) * 0.25, c};
}

struct Indicator {
  const char* label;
  const char* line;  // the script's one statement
};

// The order is shared with run_plain, whose case numbers are indexes into this table, and the
// entry without a call must stay last because the plain benchmark's range stops just before it.
const Indicator kIndicators[] = {
    {"ta.rsi(close, 14)", "x = ta.rsi(close, 14)"},
    {"ta.atr(14)", "x = ta.atr(14)"},
    {"ta.macd(close, 12, 26, 9)", "[m, s, h] = ta.macd(close, 12, 26, 9)"},
    {"ta.bb(close, 20, 2)", "[m, u, l] = ta.bb(close, 20, 2)"},
    {"close", "x = close"},  // no call: the cost of the bar loop itself
};

std::vector<Candle> candles() {
  std::vector<Candle> out;
  out.reserve(kBars);
  for (std::size_t i = 0; i < kBars; ++i) {
    const Prices p = prices_at(i);
    out.push_back(Candle{1704067200000 + static_cast<std::int64_t>(i) * 60000, p.close, p.high, p.low, p.close, 1000});
  }
  return out;
}

// Runs the script over the candles; the time of the bar loop alone.
double run_script(const Indicator& indicator, const std::vector<Candle>& bars) {
  // Declared ahead of the engine, so it is destroyed after it.
  EvaluationServices services;
  const std::string script = std::string("//@version=6\nindicator(\"b\")\n") + indicator.line + "\n";
  auto program = parse_script(script);
  if (!program) std::abort();
  auto engine = create_engine(std::move(*program), RunStrategySettings{}, bars, ChartBinding{}, "1", services);
  engine->builtin_handlers = &builtin_library();
  if (!init_chart_constants(*engine)) std::abort();
  const std::vector<Statement> statements = engine->program.statements;
  // The clock starts only here, which keeps parsing, engine creation and the copy of the
  // statements out of the result.
  auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < kBars; ++i)
    if (!run_bar(*engine, i, engine->candles[i], statements, kBars - 1.0, 0.0, false)) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same values over plain arrays.
double run_plain(std::size_t which, const std::vector<Prices>& bars) {
  // Results are added up and returned so that the compiler cannot drop the loops as unused.
  double sum = 0;
  switch (which) {
    case 0: {  // RSI 14
      const double n = 14;
      double gain = 0, loss = 0;
      for (std::size_t i = 1; i < bars.size(); ++i) {
        const double change = bars[i].close - bars[i - 1].close;
        const double g = change > 0 ? change : 0, l = change < 0 ? -change : 0;
        // Changes start at bar 1, so the first 14 end at bar 14: until then they are only summed,
        // and there the sums become plain averages.
        if (i <= 14) {
          gain += g;
          loss += l;
          if (i < 14) continue;
          gain /= n;
          loss /= n;
        } else {
          // Each later bar weighs the old average 13 to 1: with an average of 0.5 and a gain of 1,
          // (1 + 13 * 0.5) / 14 is about 0.536.
          gain = (g + (n - 1) * gain) / n;
          loss = (l + (n - 1) * loss) / n;
        }
        // With no losses the ratio would divide by zero, so the value is set to 100; equal
        // averages give 100 - 100 / 2 = 50.
        sum += loss == 0 ? 100 : 100 - 100 / (gain / loss + 1);
      }
      break;
    }
    case 1: {  // ATR 14
      const double n = 14;
      double average = 0;
      for (std::size_t i = 0; i < bars.size(); ++i) {
        double tr = bars[i].high - bars[i].low;
        // Bar 0 has no previous close and keeps its plain high less low. Later a gap widens the
        // range: high 103, low 101 and a previous close of 99 give 4, not 2.
        if (i > 0) {
          tr = std::max(tr, std::fabs(bars[i].high - bars[i - 1].close));
          tr = std::max(tr, std::fabs(bars[i].low - bars[i - 1].close));
        }
        if (i < 14) {
          average += tr;
          // The assignment runs first, so the sum receives the mean of bars 0 to 13, not their
          // total.
          if (i == 13) sum += average /= n;
        } else {
          sum += average = (tr + (n - 1) * average) / n;
        }
      }
      break;
    }
    case 2: {  // MACD 12, 26, 9
      struct Ema {
        double n, value = 0, seed = 0;
        std::size_t count = 0;
        // Returns whether a value is ready. The first n inputs are only summed, the nth sets the
        // value to their mean, and from then on count stays at n and the smoothing runs. For n = 9
        // alpha is 0.2, so 10 followed by an input of 15 becomes 11.
        bool step(double x) {
          if (count >= n) {
            const double alpha = 2 / (n + 1);
            value = (1 - alpha) * value + x * alpha;
            return true;
          }
          seed += x;
          if (++count < n) return false;
          value = seed / n;
          return true;
        }
      };
      Ema fast{12}, slow{26}, signal{9};
      for (const Prices& p : bars) {
        if (!fast.step(p.close) || !slow.step(p.close)) continue;
        const double line = fast.value - slow.value;
        // The first eight lines only fill the signal's seed; the ninth is the first to be added.
        if (signal.step(line)) sum += line;
      }
      break;
    }
    default: {  // Bollinger 20, 2
      const std::size_t n = 20;
      for (std::size_t i = n - 1; i < bars.size(); ++i) {
        double s = 0;
        // Starting at i = n - 1 makes the first window begin at index 0, so the unsigned
        // subtraction never wraps.
        for (std::size_t k = i + 1 - n; k <= i; ++k) s += bars[k].close;
        const double mean = s / n;
        double squares = 0;
        for (std::size_t k = i + 1 - n; k <= i; ++k) squares += (bars[k].close - mean) * (bars[k].close - mean);
        // The band is not part of the sum, so without this the compiler could remove the squares
        // loop and the root. Dividing by n gives the population deviation.
        benchmark::DoNotOptimize(mean + 2 * std::sqrt(squares / n));
        sum += mean;
      }
      break;
    }
  }
  return sum;
}

void BM_IndicatorScript(benchmark::State& state) {
  const Indicator& indicator = kIndicators[state.range(0)];
  const std::vector<Candle> bars = candles();
  double seconds = 0;
  for (auto _ : state) {
    double elapsed = run_script(indicator, bars);
    // The benchmark uses manual time, so only the bar loop's seconds returned by run_script count,
    // not its setup.
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  state.SetLabel(indicator.label);
  state.counters["ns_per_bar"] = seconds * 1e9 / (static_cast<double>(state.iterations()) * kBars);
}
BENCHMARK(BM_IndicatorScript)
    ->DenseRange(0, std::size(kIndicators) - 1)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_IndicatorPlainLoop(benchmark::State& state) {
  std::vector<Prices> bars(kBars);
  for (std::size_t i = 0; i < kBars; ++i) bars[i] = prices_at(i);
  const std::size_t which = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(run_plain(which, bars));
  state.SetLabel(kIndicators[which].label);
  state.counters["ns_per_bar"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBars,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The range ends at size - 2, index 3, because the bare "close" entry has no plain loop and would
// fall into the Bollinger default.
BENCHMARK(BM_IndicatorPlainLoop)->DenseRange(0, std::size(kIndicators) - 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duru

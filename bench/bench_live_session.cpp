// A live session over a long stretch of one-minute bars: the cost of each push against the same bars in an
// offline run, and the session's resident memory after the first 100,000 pushes and at the end, with the
// number of candles the engine still stores.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "live/live_session.hpp"
#include "setup/chart_binders.hpp"
#include "setup/compile_entry.hpp"
#include "setup/offline_run.hpp"
#include "setup/strategy_declaration_reader.hpp"
#include "live_bench_support.hpp"
#include "thread_cpu_time.hpp"

namespace duru {
namespace {

// Times two ways of running one moving-average strategy over the same generated minute bars:
// pushed one at a time into a live session, and handed whole to an offline run. The live side
// compiles the script, starts the session on a short warm-up slice and then pushes the remaining
// bars, stopping at the first error. Both sides measure thread CPU time and report nanoseconds per
// bar, so the two counters can be compared directly.
constexpr std::size_t kBars = 500000;
// Twice the slow average's 50 bars, so both averages have values before the first timed push.
constexpr std::size_t kWarmup = 100;
constexpr std::size_t kEarlyMark = 100000;

const char* const kScript = R"(//@version=5
strategy("live bench", pyramiding=0)
fast = ta.sma(close, 20)
slow = ta.sma(close, 50)
if ta.crossover(fast, slow)
    strategy.entry("L", strategy.long)
if ta.crossunder(fast, slow)
    strategy.cancel("L")
)";

void BM_LiveSessionPush(benchmark::State& state) {
  const std::vector<Candle> bars = bench::minute_bars(kBars);
  double seconds = 0, early_rss = 0, end_rss = 0;
  std::size_t intents = 0, stored = 0;
  for (auto _ : state) {
    auto program = compile_script(kScript, {});
    // A compile failure is carried into settings, so the one check below covers both steps and
    // *program is not read on failure.
    auto settings = program ? read_strategy_declaration(*program) : Result<StrategyDeclaration>(program.error());
    if (!settings) {
      state.SkipWithError(settings.error().to_string().c_str());
      return;
    }
    // Bars 0 to 99 go in as history and pushing resumes at index 100, so no bar is fed twice.
    std::vector<Candle> warmup(bars.begin(), bars.begin() + kWarmup);
    auto session = start_live_session(std::move(*program), std::move(*settings), "1", kWarmup, std::move(warmup),
                                      new_chart_binding("SIM"));
    if (!session) {
      state.SkipWithError(session.error().to_string().c_str());
      return;
    }
    // The clock starts after compiling and warm-up, leaving only the push loop in the measurement.
    const double start = bench::thread_cpu_seconds();
    for (std::size_t i = kWarmup; i < bars.size(); ++i) {
      auto pushed = live_push_bar(*session, bars[i]);
      if (!pushed) {
        state.SkipWithError(pushed.error().to_string().c_str());
        return;
      }
      intents += pushed->size();
      if (i == kEarlyMark) early_rss = bench::resident_kib();
    }
    seconds += bench::thread_cpu_seconds() - start;
    end_rss = bench::resident_kib();
    stored = session->engine->candles.stored();
    state.SetIterationTime(seconds);
  }
  // Warm-up bars are left out: 500,000 - 100 gives 499,900 pushes, so 0.5 s would report about
  // 1,000 ns each.
  const double pushes = static_cast<double>(kBars - kWarmup) * static_cast<double>(state.iterations());
  state.counters["ns_per_push"] = seconds / pushes * 1e9;
  state.counters["intents"] = static_cast<double>(intents);
  state.counters["rss_kib_at_100k"] = early_rss;
  state.counters["rss_kib_at_end"] = end_rss;
  state.counters["candles_stored"] = static_cast<double>(stored);
}

void BM_OfflineSameBars(benchmark::State& state) {
  const std::vector<Candle> bars = bench::minute_bars(kBars);
  ChartBinding binding = new_chart_binding("SIM");
  double seconds = 0;
  for (auto _ : state) {
    const double start = bench::thread_cpu_seconds();
    // Takes the script text, so compiling is inside this timing, spread over 500,000 bars.
    auto run = run_offline(kScript, bars, binding, std::nullopt);
    seconds += bench::thread_cpu_seconds() - start;
    if (!run) {
      state.SkipWithError(run.error().to_string().c_str());
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["ns_per_bar"] = seconds / (static_cast<double>(kBars) * static_cast<double>(state.iterations())) * 1e9;
}

BENCHMARK(BM_LiveSessionPush)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_OfflineSameBars)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace duru

// The storage of the history lists after a run of 1,000 to 50,000 bars, for scripts whose names keep a
// history that is cut to its newest entries as the bars go: 100 series variables passed by name to a user
// function, and the same read with an input-sized history offset. The lists' storage
// should follow what they hold, not the number of bars; reported as KiB of storage (`storage_kib`) beside KiB
// of values held (`held_kib`), and the run's time per bar.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "script_bar_run.hpp"
#include "values/value.hpp"

namespace duru {
namespace {

// 100 series variables v0 ... v99 = close + i; `use` gives what the plot adds up for one of them.
std::string hundred_names(const char* header, const char* use) {
  std::string s = std::string("//@version=5\n") + header + "\nf(x) => x\nk = input.int(3)\n";
  for (int i = 0; i < 100; ++i) s += "v" + std::to_string(i) + " = close + " + std::to_string(i) + "\n";
  s += "plot(";
  for (int i = 0; i < 100; ++i) {
    if (i) s += " + ";
    std::string name = "v" + std::to_string(i);
    std::string term = use;
    term.replace(term.find('@'), 1, name);
    s += term;
  }
  return s + ")\n";
}

const std::string kScripts[] = {
    hundred_names("indicator(\"m\")", "f(@)"),
    hundred_names("indicator(\"m\")", "@[k]"),
};
const char* const kLabels[] = {"f(v) of 100 names", "v[k] of 100 names"};

std::vector<Candle> candles(std::size_t count) {
  std::vector<Candle> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double c = 100 + 10 * std::sin(static_cast<double>(i) * 0.01);
    out.push_back(Candle{1704067200000 + static_cast<std::int64_t>(i) * 60000, c, c + 1, c - 1, c, 1000});
  }
  return out;
}

// Arguments: the script, the number of bars.
void BM_HistoryStorage(benchmark::State& state) {
  const std::vector<Candle> bars = candles(static_cast<std::size_t>(state.range(1)));
  double seconds = 0;
  std::size_t storage = 0, held = 0;
  for (auto _ : state) {
    bench::ScriptBarRun run(kScripts[state.range(0)], bars);
    const double elapsed = run.run(0, bars.size());
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    storage = held = 0;
    const VariableStore& store = run.engine().store;
    for (const SeriesHistory& h : store.histories) {
      storage += h.values.storage_size();
      held += h.values.size();
    }
    for (const HistoryList& h : store.slot_histories) {
      storage += h.storage_size();
      held += h.size();
    }
  }
  state.SetLabel(kLabels[state.range(0)]);
  state.counters["storage_kib"] = static_cast<double>(storage * sizeof(Value)) / 1024;
  state.counters["held_kib"] = static_cast<double>(held * sizeof(Value)) / 1024;
  state.counters["ns_per_bar"] =
      seconds * 1e9 / (static_cast<double>(state.iterations()) * static_cast<double>(bars.size()));
}
BENCHMARK(BM_HistoryStorage)
    ->ArgsProduct({{0, 1}, {1000, 5000, 20000, 50000}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duru

// Speed of reading a candle file: 1,000,000 generated hourly rows, already in memory, parsed into candles
// with every check the charter makes.
#include <benchmark/benchmark.h>

#include <string>

#include "../examples/candle_generator.hpp"
#include "candle_reader.hpp"
#include "support/number_text.hpp"
#include "thread_cpu_time.hpp"

namespace duru {
namespace {

constexpr std::size_t kRows = 1000000;

// The rows as the example generator writes them.
std::string candle_text(std::size_t rows) {
  std::string text;
  for (const Candle& c : examples::generate_candles(rows)) {
    text += std::to_string(c.time);
    for (double v : {c.open, c.high, c.low, c.close, c.volume}) {
      text += ',';
      text += shortest_decimal_text(v);
    }
    text += '\n';
  }
  return text;
}

void BM_ReadCandleRows(benchmark::State& state) {
  const std::string text = candle_text(kRows);
  double seconds = 0;
  for (auto _ : state) {
    const double start = bench::thread_cpu_seconds();
    auto candles = charter::parse_candles(text, "bench.csv", false);
    const double elapsed = bench::thread_cpu_seconds() - start;
    if (!candles || candles->size() != kRows) {
      state.SkipWithError(candles ? "wrong number of rows" : candles.error().to_string().c_str());
      return;
    }
    benchmark::DoNotOptimize(candles->back().close);
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  state.counters["rows_per_second"] = static_cast<double>(kRows) * static_cast<double>(state.iterations()) / seconds;
  state.counters["ns_per_row"] = seconds * 1e9 / (static_cast<double>(kRows) * static_cast<double>(state.iterations()));
}

BENCHMARK(BM_ReadCandleRows)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

}  // namespace
}  // namespace duru

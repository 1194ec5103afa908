// Speed of reading a candle file: 1,000,000 generated hourly rows, already in memory, parsed into candles
// with every check the charter makes.
//
// The candles of one parse fill 48 MB that the process has never touched, and on a virtual machine the page
// faults of fresh memory can cost more than the parse itself. The timed parses therefore run on memory the
// allocator keeps from the parse before (malloc is told to keep large blocks), so that the figure is the
// reader's own; the first parse, on fresh memory, is reported beside it as cold_ms.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "../examples/candle_text.hpp"
#include "candle_reader.hpp"
#include "thread_cpu_time.hpp"

namespace duru {
namespace {

constexpr std::size_t kRows = 1000000;


void BM_ReadCandleRows(benchmark::State& state) {
  const std::string text = examples::candle_file_text(kRows);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const double cold_start = bench::thread_cpu_seconds();
  benchmark::DoNotOptimize(charter::parse_candles(text, "bench.csv", false));
  state.counters["cold_ms"] = (bench::thread_cpu_seconds() - cold_start) * 1e3;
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

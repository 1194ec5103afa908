// Speed of the whole charter run as a user starts it (and, at the end, how it scales with the bars): the bundled crossover strategy and a strategy that
// places no order over a file of 1,000,000 generated hourly candles, from reading the script and the candle
// file to the last part of the result document (handed to a sink that only counts the bytes). Beside the
// crossover, the same work written by hand in the same process: the file read and its rows converted, the
// crossover run, and its equity rows and trades written as text. Reported: the charter's time per run and
// per bar, the hand-written time and the ratio of the two.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../examples/candle_text.hpp"
#include "charter_run.hpp"
#include "plain_crossover.hpp"
#include "thread_cpu_time.hpp"

namespace duru {
namespace {

constexpr std::size_t kBars = 1000000;

// A file in the temporary directory that is removed when the benchmark ends.
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& content)
      : path_((std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)).string()) {
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string read_example(const char* name) {
  std::ifstream in(std::string(TOLVAR_EXAMPLES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}


// Appends a number's shortest text.
template <class T>
void append(std::string& out, T value) {
  char buf[32];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

// The crossover end to end by hand; the bytes of text it wrote.
std::size_t run_plain_end_to_end(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    text.resize(static_cast<std::size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
  }
  std::vector<Candle> bars;
  bars.reserve(text.size() / 12 + 1);
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    Candle c;
    p = std::from_chars(p, end, c.time).ptr + 1;
    for (double* v : {&c.open, &c.high, &c.low, &c.close, &c.volume}) p = std::from_chars(p, end, *v).ptr + 1;
    bars.push_back(c);
  }
  const bench::PlainRun run = bench::run_plain_crossover(bars);
  std::size_t bytes = 0;
  std::string out;
  out.reserve((std::size_t{1} << 20) + 4096);
  auto flush_full = [&] {
    if (out.size() < (std::size_t{1} << 20)) return;
    bytes += out.size();
    out.clear();
  };
  for (const EquityPoint& e : run.equity) {
    out += '[';
    append(out, e.time);
    for (double v : {e.equity, e.open_profit, e.position}) {
      out += ',';
      append(out, v);
    }
    out += ',';
    append(out, e.open_trade_count);
    out += "],";
    flush_full();
  }
  for (const bench::PlainTrade& t : run.trades) {
    out += '{';
    append(out, t.entry_time);
    out += ',';
    append(out, t.exit_time);
    for (double v : {t.entry_price, t.exit_price, t.quantity, t.profit, t.commission}) {
      out += ',';
      append(out, v);
    }
    out += "},";
    flush_full();
  }
  return bytes + out.size();
}

// One charter run per iteration over the same file; with `plain`, the hand-written run beside each.
void time_charter(benchmark::State& state, const std::string& script, bool plain) {
  const TempFile candles("bench_candles.csv", examples::candle_file_text(kBars));
  const TempFile source("bench_script.duru", script);
  const std::vector<std::string> args = {source.path(), candles.path(), "SIM", "false"};
  double seconds = 0, plain_seconds = 0;
  std::size_t bytes = 0, plain_bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    const charter::DocumentSink count = [&bytes](std::string_view part) {
      benchmark::DoNotOptimize(part.data());
      bytes += part.size();
      return true;
    };
    const double start = bench::thread_cpu_seconds();
    const Status run = charter::run_charter(args, count);
    const double elapsed = bench::thread_cpu_seconds() - start;
    if (!run) {
      state.SkipWithError(run.error().to_string().c_str());
      return;
    }
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    if (plain) {
      const double plain_start = bench::thread_cpu_seconds();
      plain_bytes = run_plain_end_to_end(candles.path());
      plain_seconds += bench::thread_cpu_seconds() - plain_start;
    }
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ns_per_bar"] = seconds * 1e9 / (static_cast<double>(kBars) * iterations);
  state.counters["document_mb"] = static_cast<double>(bytes) / 1e6;
  if (plain) {
    state.counters["plain_ms"] = plain_seconds * 1e3 / iterations;
    state.counters["plain_mb"] = static_cast<double>(plain_bytes) / 1e6;
    state.counters["ratio"] = seconds / plain_seconds;
  }
}

void BM_CrossoverCharterRun(benchmark::State& state) { time_charter(state, read_example("crossover.duru"), true); }
void BM_EmptyStrategyCharterRun(benchmark::State& state) {
  time_charter(state, "//@version=5\nstrategy(\"empty\")\n", false);
}

// Strategies whose trades grow with the bars: the cost of a run should grow as the bars do. Each iteration runs
// the strategy over 1,000,000 and over 5,000,000 generated candles; reported as time per bar at both sizes and
// the ratio of the two runs' times (5 for a cost linear in the bars).
const char* const kScalingScripts[] = {
    "crossover.duru",
    // A stop and a limit on every entry.
    "//@version=5\nstrategy(\"exits\")\nfast = ta.sma(close, 10)\nslow = ta.sma(close, 30)\n"
    "if ta.crossover(fast, slow)\n    strategy.entry(\"L\", strategy.long)\n"
    "    strategy.exit(\"X\", \"L\", stop = close * 0.98, limit = close * 1.03)\n"
    "if ta.crossunder(fast, slow)\n    strategy.entry(\"S\", strategy.short)\n"
    "    strategy.exit(\"Y\", \"S\", stop = close * 1.02, limit = close * 0.97)\n",
    // strategy.closedtrades.* read in a loop over the last 10 trades on every bar.
    "//@version=5\nstrategy(\"closed reads\")\nfast = ta.sma(close, 10)\nslow = ta.sma(close, 30)\n"
    "if ta.crossover(fast, slow)\n    strategy.entry(\"L\", strategy.long)\n"
    "if ta.crossunder(fast, slow)\n    strategy.close(\"L\")\nn = strategy.closedtrades\ns = 0.0\n"
    "if n > 0\n    for i = math.max(0, n - 10) to n - 1\n"
    "        s += strategy.closedtrades.profit(i) + strategy.closedtrades.exit_price(i)\nplot(s)\n",
};

void BM_CharterScaling(benchmark::State& state) {
  const std::size_t which = static_cast<std::size_t>(state.range(0));
  const std::string script = which == 0 ? read_example(kScalingScripts[0]) : kScalingScripts[which];
  const TempFile source("bench_scaling.duru", script);
  const TempFile small("bench_scaling_1m.csv", examples::candle_file_text(1000000));
  const TempFile large("bench_scaling_5m.csv", examples::candle_file_text(5000000));
  double seconds[2] = {0, 0};
  for (auto _ : state) {
    double total = 0;
    for (int k = 0; k < 2; ++k) {
      const std::vector<std::string> args = {source.path(), (k == 0 ? small : large).path(), "SIM", "false"};
      const charter::DocumentSink sink = [](std::string_view part) {
        benchmark::DoNotOptimize(part.data());
        return true;
      };
      const double start = bench::thread_cpu_seconds();
      const Status run = charter::run_charter(args, sink);
      const double elapsed = bench::thread_cpu_seconds() - start;
      if (!run) {
        state.SkipWithError(run.error().to_string().c_str());
        return;
      }
      seconds[k] += elapsed;
      total += elapsed;
    }
    state.SetIterationTime(total);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ns_per_bar_1m"] = seconds[0] * 1e9 / (1e6 * iterations);
  state.counters["ns_per_bar_5m"] = seconds[1] * 1e9 / (5e6 * iterations);
  state.counters["ratio_5m_to_1m"] = seconds[1] / seconds[0];
}

BENCHMARK(BM_CrossoverCharterRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_EmptyStrategyCharterRun)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_CharterScaling)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace duru

// The memory of a live session over 500,000 one-minute bars of a strategy whose var array, map, matrix,
// object and strings change on every bar, beside series history reads, plots and a log call, with every
// entry and close it asks for filled at once (argument 1) or with no order filled (argument 0). What the
// session holds should follow what the script can still read (its history plan and its own collections), not
// the number of bars; with fills it also keeps each closed trade and each fill.
//
// Counters, for each mark of bars pushed (1k, 50k, 100k, 200k, 500k): `heap_kib_at_<mark>`, the heap in use
// (glibc's count of allocated bytes, so freed memory kept by the allocator does not count) less the heap in
// use before the session was made, `rss_kib_at_<mark>`, the process's resident set (the bars of the run take
// about 24 MiB of it), and `closed_trades_at_<mark>`. Beside them: the fills applied by the end and
// `ns_per_push`.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <array>
#include <string>
#include <variant>
#include <vector>

#include "live/live_admission.hpp"
#include "live/live_session.hpp"
#include "setup/chart_binders.hpp"
#include "setup/strategy_declaration_reader.hpp"
#include "live_bench_support.hpp"
#include "thread_cpu_time.hpp"

namespace duru {
namespace {

constexpr std::size_t kWarmup = 100;
constexpr std::array<std::size_t, 5> kMarks = {1000, 50000, 100000, 200000, 500000};
constexpr std::size_t kBars = kWarmup + kMarks.back();

const char* const kScript = R"(//@version=5
strategy("live collections", pyramiding=0)
type Tick
    float price
    int count
    string tag
var prices = array.new_float(0)
var ticks = array.new<Tick>()
var last_by_key = map.new<string, float>()
var grid = matrix.new<float>(8, 8, 0)
var tick = Tick.new(close, 0, "")
var string label_text = ""
array.push(prices, close)
if array.size(prices) > 200
    array.shift(prices)
array.push(ticks, Tick.new(close, bar_index, str.tostring(bar_index % 97)))
if array.size(ticks) > 50
    array.shift(ticks)
map.put(last_by_key, "k" + str.tostring(bar_index % 64), close)
matrix.set(grid, bar_index % 8, bar_index % 5, close)
tick.price := close
tick.count += 1
tick.tag := str.tostring(close, "#.##") + "@" + str.tostring(bar_index)
label_text := tick.tag + "/" + str.tostring(map.size(last_by_key))
fast = ta.sma(close, 20)
slow = ta.sma(close, 50)
drift = close - close[30] + fast[10] - slow[5] + array.avg(prices) - matrix.avg(grid)
plot(drift)
plot(array.get(ticks, 0).price)
plotchar(str.length(label_text) > 5, char="x")
log.info("bar {0}: {1}", bar_index, label_text)
if ta.crossover(fast, slow)
    strategy.entry("L", strategy.long)
if ta.crossunder(fast, slow)
    strategy.close("L")
)";

// Bytes the allocator has handed out and not had back.
double heap_in_use_kib() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / 1024;
}

// Fills every entry and close of the bar at its close, as an exchange that fills market orders at once.
Status fill_intents(LiveSession& session, const std::vector<LiveIntent>& intents, const Candle& bar,
                    std::size_t& fills) {
  for (const LiveIntent& intent : intents) {
    const std::string id = std::to_string(fills);
    if (const auto* entry = std::get_if<LiveEntryIntent>(&intent.body)) {
      DURU_TRY(live_apply_fills(session, LiveFill{LiveFillAction::Entry, entry->direction, entry->quantity, bar.close,
                                                  0, bar.time, "t" + id, "o" + id, intent.duru_id}));
      ++fills;
    } else if (std::holds_alternative<LiveCloseIntent>(intent.body)) {
      for (const LiveOpenTrade& open : live_session_open_trades(session)) {
        const std::string close_id = std::to_string(fills);
        DURU_TRY(live_apply_fills(session, LiveFill{LiveFillAction::Close, open.direction, open.quantity, bar.close, 0,
                                                    bar.time, "t" + close_id, "c" + close_id, open.entry_id}));
        ++fills;
      }
    }
  }
  return {};
}

void BM_LiveSessionMemory(benchmark::State& state) {
  const std::vector<Candle> bars = bench::minute_bars(kBars);
  std::array<double, kMarks.size()> heap{}, rss{}, closed{};
  double seconds = 0;
  std::size_t fills = 0;
  for (auto _ : state) {
    const double heap_before = heap_in_use_kib();
    auto program = compile_live_program(kScript, {}, std::nullopt);
    auto settings = program ? read_strategy_declaration(*program) : Result<StrategyDeclaration>(program.error());
    if (!settings) {
      state.SkipWithError(settings.error().to_string().c_str());
      return;
    }
    std::vector<Candle> warmup(bars.begin(), bars.begin() + kWarmup);
    auto session = start_live_session(std::move(*program), std::move(*settings), "1", kWarmup, std::move(warmup),
                                      new_chart_binding("SIM"));
    if (!session) {
      state.SkipWithError(session.error().to_string().c_str());
      return;
    }
    fills = 0;
    std::size_t mark = 0;
    const double start = bench::thread_cpu_seconds();
    for (std::size_t i = kWarmup; i < bars.size(); ++i) {
      auto pushed = live_push_bar(*session, bars[i]);
      Status filled = !pushed ? Status(pushed.error())
                      : state.range(0) ? fill_intents(*session, *pushed, bars[i], fills)
                                       : Status();
      if (!filled) {
        state.SkipWithError(filled.error().to_string().c_str());
        return;
      }
      if (i + 1 - kWarmup == kMarks[mark]) {
        heap[mark] = heap_in_use_kib() - heap_before;
        rss[mark] = bench::resident_kib();
        closed[mark] = static_cast<double>(live_closed_trade_count(*session));
        ++mark;
      }
    }
    seconds += bench::thread_cpu_seconds() - start;
    state.SetIterationTime(seconds);
  }
  for (std::size_t m = 0; m < kMarks.size(); ++m) {
    const std::string at = std::to_string(kMarks[m] / 1000) + "k";
    state.counters["heap_kib_at_" + at] = heap[m];
    state.counters["rss_kib_at_" + at] = rss[m];
    state.counters["closed_trades_at_" + at] = closed[m];
  }
  state.SetLabel(state.range(0) ? "every order filled" : "no order filled");
  state.counters["fills"] = static_cast<double>(fills);
  state.counters["ns_per_push"] =
      seconds / (static_cast<double>(kMarks.back()) * static_cast<double>(state.iterations())) * 1e9;
}

BENCHMARK(BM_LiveSessionMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace duru

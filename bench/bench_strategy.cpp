// Speed of a strategy backtest: a moving-average crossover that reverses between long and short, run with
// the whole builtin library and the strategy emulator over 1,000,000 generated candles. The emulator's steps
// are timed through a forwarding layer in front of its hooks, so the counters give bars per second and the
// share of the time spent inside the emulator (order statements, the open and close passes, the strategy
// values and the equity samples).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "interpreter/bar_driver.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "setup/builtin_library.hpp"
#include "strategy/strategy_emulator.hpp"
#include "syntax/script_parser.hpp"
#include "thread_cpu_time.hpp"

namespace duru {
namespace {

constexpr const char* kScript = R"(//@version=5
strategy("ma cross")
fast = ta.sma(close, 10)
slow = ta.sma(close, 30)
if ta.crossover(fast, slow)
    strategy.entry("L", strategy.long)
if ta.crossunder(fast, slow)
    strategy.entry("S", strategy.short)
)";

constexpr std::size_t kBars = 1000000;

std::vector<Candle> candles() {
  std::vector<Candle> out;
  out.reserve(kBars);
  for (std::size_t i = 0; i < kBars; ++i) {
    const double x = static_cast<double>(i);
    const double base = 100 + 10 * std::sin(x * 0.013) + 3 * std::sin(x * 0.071);
    const double swing = 0.5 + static_cast<double>(i % 7) * 0.1;
    out.push_back(Candle{1704067200000 + static_cast<std::int64_t>(i) * 60000, base, base + swing, base - swing,
                         base + (i % 2 ? 0.3 : -0.3), 1000});
  }
  return out;
}

// Forwards every step to the emulator and adds up the thread CPU time spent there.
class TimedHooks : public StrategyHooks {
 public:
  explicit TimedHooks(StrategyEmulator& inner) : inner_(inner) {}
  double seconds = 0;

  template <class F>
  auto timed(F f) {
    const double start = bench::thread_cpu_seconds();
    auto r = f();
    seconds += bench::thread_cpu_seconds() - start;
    return r;
  }

  std::optional<Status> exec_order_statement(Engine& e, const Expression& x) override {
    return timed([&] { return inner_.exec_order_statement(e, x); });
  }
  void start_bar(Engine& e, const Candle& c) override {
    timed([&] { inner_.start_bar(e, c); return 0; });
  }
  Status apply_pending_orders(Engine& e, const Candle& c, bool b, std::optional<std::pair<double, double>> s) override {
    return timed([&] { return inner_.apply_pending_orders(e, c, b, s); });
  }
  Status apply_orders_on_close(Engine& e, const Candle& c, bool on_close) override {
    return timed([&] { return inner_.apply_orders_on_close(e, c, on_close); });
  }
  bool has_on_close_orders(const Engine& e) const override { return inner_.has_on_close_orders(e); }
  void close_on_max_intraday_orders(Engine& e, double p) override { inner_.close_on_max_intraday_orders(e, p); }
  void strategy_series_values(Engine& e, double p) override {
    timed([&] { inner_.strategy_series_values(e, p); return 0; });
  }
  void strategy_trade_statistics(Engine& e) override {
    timed([&] { inner_.strategy_trade_statistics(e); return 0; });
  }
  Status commit_bar_equity_stats(Engine& e, std::int64_t t, double c) override {
    return timed([&] { return inner_.commit_bar_equity_stats(e, t, c); });
  }

 private:
  StrategyEmulator& inner_;
};

// `timed`: the emulator sits behind the timing layer (its clock readings cost time of their own, so the run is
// slower than an untimed one and the share is an upper bound); else it is the engine's hooks directly.
void run_crossover(benchmark::State& state, bool timed) {
  double total = 0, emulator = 0;
  std::size_t trades = 0;
  for (auto _ : state) {
    auto program = parse_script(kScript);
    if (!program) std::abort();
    EvaluationServices services;
    auto engine = create_engine(std::move(*program), RunStrategySettings{}, candles(), ChartBinding{}, "1", services);
    engine->builtin_handlers = &builtin_library();
    StrategyDeclaration declaration;
    auto emulator_owner = install_strategy_emulator(*engine, declaration);
    TimedHooks hooks(*emulator_owner);
    if (timed) engine->strategy_hooks = &hooks;
    if (!init_chart_constants(*engine)) std::abort();
    const std::vector<Statement> statements = engine->program.statements;
    const double start = bench::thread_cpu_seconds();
    for (std::size_t i = 0; i < kBars; ++i)
      if (!run_bar(*engine, i, engine->candles[i], statements, kBars - 1.0, 0.0, false)) std::abort();
    const double elapsed = bench::thread_cpu_seconds() - start;
    state.SetIterationTime(elapsed);
    total += elapsed;
    emulator += hooks.seconds;
    trades = emulator_owner->state.closed_trades.size();
  }
  const double bars = static_cast<double>(kBars) * static_cast<double>(state.iterations());
  state.counters["bars_per_second"] = bars / total;
  if (timed) state.counters["emulator_share"] = emulator / total;
  state.counters["closed_trades"] = static_cast<double>(trades);
}

void BM_MovingAverageCrossover(benchmark::State& state) { run_crossover(state, false); }
void BM_MovingAverageCrossoverTimedEmulator(benchmark::State& state) { run_crossover(state, true); }

BENCHMARK(BM_MovingAverageCrossover)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_MovingAverageCrossoverTimedEmulator)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace duru

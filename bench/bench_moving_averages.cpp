// Speed of ta.sma, ta.ema, ta.rma and ta.wma bar by bar through the evaluator and the handlers, against a
// plain loop computing the same average over the same closes; reported as time per bar.
//
// Until the call dispatcher and the bar driver exist, the script is one assignment "x = ta.xxx(close, 14)"
// whose call reaches the handler through a one-entry stand-in for the dispatcher, and the bar commit is the
// history of close.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "builtins/ta/moving_averages.hpp"
#include "interpreter/bar_series.hpp"
#include "interpreter/engine_state.hpp"
#include "interpreter/evaluator.hpp"
#include "syntax/expression_parser.hpp"
#include "syntax/parse_context.hpp"

namespace duru {
namespace {

constexpr std::size_t kBars = 1000000;
constexpr std::uint64_t kLength = 14;

double close_at(std::size_t i) {
  return 100 + 10 * std::sin(static_cast<double>(i) * 0.01) + (i % 2 ? 0.5 : -0.5);
}

// Routes every call to one handler, as the dispatcher will.
class OneBuiltin : public EngineServices {
 public:
  OneBuiltin(BuiltinHandler handler, std::uint32_t option) : handler_(handler), option_(option) {}
  Result<Value> eval_call(Engine& engine, const Expression& call) override {
    const auto& c = call.as<Call>();
    return handler_(engine, BuiltinCall{c.args, slot_for_node(engine, call.id), call.id, option_});
  }
  Result<OptValue> exec_block_value(Engine&, const Statement&) override { return OptValue(); }
  std::optional<std::string> infer_type_fresh(Engine&, const Expression&) override { return std::nullopt; }
  Result<Qualifier> written_qualifier(Engine&, ExprId) override { return Qualifier::Series; }

 private:
  BuiltinHandler handler_;
  std::uint32_t option_;
};

struct Indicator {
  const char* text;
  BuiltinHandler handler;
  std::uint32_t option;
  unsigned version;
};

const Indicator kIndicators[] = {
    {"ta.sma(close, 14)", builtin_ta_sma, 0, 6},
    {"ta.ema(close, 14)", builtin_ta_ema_rma, kAverageEma, 6},
    {"ta.rma(close, 14)", builtin_ta_ema_rma, kAverageRma, 6},
    {"ta.wma(close, 14)", builtin_ta_wma, 0, 6},  // window from the history of close
    {"ta.wma(close, 14)", builtin_ta_wma, 0, 5},  // incremental state
    {"close", nullptr, 0, 6},                     // no call: the cost of the bar loop itself
};

double run_script(const Indicator& indicator) {
  OneBuiltin services(indicator.handler, indicator.option);
  ParseContext ctx;
  auto x = parse_expression(ctx, indicator.text);
  if (!x) std::abort();
  Program program;
  program.version = static_cast<std::uint8_t>(indicator.version);
  Assign a;
  a.target.segments = {"x"};
  a.value = std::move(*x);
  program.statements.push_back(Statement{std::move(a)});
  program.next_expr_id = ctx.next_expr_id;
  Engine e(std::move(program), DivisionAnalysis{}, services);
  const Expression& call = e.program.statements[0].as<Assign>().value;
  double sum = 0;
  for (std::size_t i = 0; i < kBars; ++i) {
    double c = close_at(i);
    e.bar_index = i;
    start_bar_series(e, Candle{static_cast<std::int64_t>(i) * 60000, c, c, c, c, 1000},
                     static_cast<std::int64_t>(i + 1) * 60000);
    auto r = eval_expression(e, call);
    if (!r) std::abort();
    if (!r->is_na()) sum += r->as_number();
    e.store.append_history(kNameClose, Value::number(c));
  }
  return sum;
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
  for (auto _ : state) benchmark::DoNotOptimize(run_script(indicator));
  state.SetLabel(std::string(indicator.text) + " v" + std::to_string(indicator.version));
  state.counters["ns_per_bar"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBars,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MovingAverageScript)
    ->DenseRange(0, std::size(kIndicators) - 1)
    ->Iterations(2)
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

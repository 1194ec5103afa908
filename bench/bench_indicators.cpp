// Speed of ta.rsi, ta.atr, ta.macd and ta.bb bar by bar through the evaluator and the handlers, against a
// plain loop computing the same values over the same bars; reported as time per bar.
//
// The script is one assignment "x = ta.xxx(...)" whose call reaches the handler through a one-entry
// stand-in for the dispatcher; the bar commit is the history of close.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "builtins/ta/macd_family.hpp"
#include "builtins/ta/oscillators.hpp"
#include "builtins/ta/true_range_bands.hpp"
#include "interpreter/bar_series.hpp"
#include "interpreter/engine_state.hpp"
#include "interpreter/evaluator.hpp"
#include "syntax/expression_parser.hpp"
#include "syntax/parse_context.hpp"

namespace duru {
namespace {

constexpr std::size_t kBars = 1000000;

struct Prices {
  double high, low, close;
};

Prices prices_at(std::size_t i) {
  const double c = 100 + 10 * std::sin(static_cast<double>(i) * 0.01) + (i % 2 ? 0.5 : -0.5);
  return {c + 1 + (i % 3) * 0.25, c - 1 - (i % 5) * 0.25, c};
}

class OneBuiltin : public EngineServices {
 public:
  explicit OneBuiltin(BuiltinHandler handler) : handler_(handler) {}
  Result<Value> eval_call(Engine& engine, const Expression& call) override {
    const auto& c = call.as<Call>();
    return handler_(engine, BuiltinCall{c.args, slot_for_node(engine, call.id), call.id});
  }
  Result<OptValue> exec_block_value(Engine&, const Statement&) override { return OptValue(); }
  std::optional<std::string> infer_type_fresh(Engine&, const Expression&) override { return std::nullopt; }
  Result<Qualifier> written_qualifier(Engine&, ExprId) override { return Qualifier::Series; }

 private:
  BuiltinHandler handler_;
};

struct Indicator {
  const char* text;
  BuiltinHandler handler;
};

const Indicator kIndicators[] = {
    {"ta.rsi(close, 14)", builtin_ta_rsi},
    {"ta.atr(14)", builtin_ta_atr},
    {"ta.macd(close, 12, 26, 9)", builtin_ta_macd},
    {"ta.bb(close, 20, 2)", builtin_ta_bb},
};

// Sums the first number of every result, so nothing is optimised away.
double first_number(const Value& v) {
  if (v.is_number()) return v.as_number();
  if (v.is(ValueKind::Tuple)) return v.tuple_items()[0].as_number();
  return 0;
}

double run_script(const Indicator& indicator) {
  OneBuiltin services(indicator.handler);
  ParseContext ctx;
  auto x = parse_expression(ctx, indicator.text);
  if (!x) std::abort();
  Program program;
  program.version = 6;
  Assign a;
  a.target.segments = {"x"};
  a.value = std::move(*x);
  program.statements.push_back(Statement{std::move(a)});
  program.next_expr_id = ctx.next_expr_id;
  Engine e(std::move(program), DivisionAnalysis{}, services);
  const Expression& call = e.program.statements[0].as<Assign>().value;
  double sum = 0;
  for (std::size_t i = 0; i < kBars; ++i) {
    const Prices p = prices_at(i);
    e.bar_index = i;
    start_bar_series(e, Candle{static_cast<std::int64_t>(i) * 60000, p.close, p.high, p.low, p.close, 1000},
                     static_cast<std::int64_t>(i + 1) * 60000);
    auto r = eval_expression(e, call);
    if (!r) std::abort();
    sum += first_number(*r);
    e.store.append_history(kNameClose, Value::number(p.close));
  }
  return sum;
}

// The same values over plain arrays.
double run_plain(std::size_t which, const std::vector<Prices>& bars) {
  double sum = 0;
  switch (which) {
    case 0: {  // RSI 14
      const double n = 14;
      double gain = 0, loss = 0;
      for (std::size_t i = 1; i < bars.size(); ++i) {
        const double change = bars[i].close - bars[i - 1].close;
        const double g = change > 0 ? change : 0, l = change < 0 ? -change : 0;
        if (i <= 14) {
          gain += g;
          loss += l;
          if (i < 14) continue;
          gain /= n;
          loss /= n;
        } else {
          gain = (g + (n - 1) * gain) / n;
          loss = (l + (n - 1) * loss) / n;
        }
        sum += loss == 0 ? 100 : 100 - 100 / (gain / loss + 1);
      }
      break;
    }
    case 1: {  // ATR 14
      const double n = 14;
      double average = 0;
      for (std::size_t i = 0; i < bars.size(); ++i) {
        double tr = bars[i].high - bars[i].low;
        if (i > 0) {
          tr = std::max(tr, std::fabs(bars[i].high - bars[i - 1].close));
          tr = std::max(tr, std::fabs(bars[i].low - bars[i - 1].close));
        }
        if (i < 14) {
          average += tr;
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
        if (signal.step(line)) sum += line;
      }
      break;
    }
    default: {  // Bollinger 20, 2
      const std::size_t n = 20;
      for (std::size_t i = n - 1; i < bars.size(); ++i) {
        double s = 0;
        for (std::size_t k = i + 1 - n; k <= i; ++k) s += bars[k].close;
        const double mean = s / n;
        double squares = 0;
        for (std::size_t k = i + 1 - n; k <= i; ++k) squares += (bars[k].close - mean) * (bars[k].close - mean);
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
  for (auto _ : state) benchmark::DoNotOptimize(run_script(indicator));
  state.SetLabel(indicator.text);
  state.counters["ns_per_bar"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBars,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IndicatorScript)->DenseRange(0, std::size(kIndicators) - 1)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_IndicatorPlainLoop(benchmark::State& state) {
  std::vector<Prices> bars(kBars);
  for (std::size_t i = 0; i < kBars; ++i) bars[i] = prices_at(i);
  const std::size_t which = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(run_plain(which, bars));
  state.SetLabel(kIndicators[which].text);
  state.counters["ns_per_bar"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBars,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IndicatorPlainLoop)->DenseRange(0, std::size(kIndicators) - 1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace duru

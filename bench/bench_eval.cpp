// Speed of the expression evaluator on typical expressions, reported as time per evaluated node.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "syntax/expression_parser.hpp"
#include "syntax/parse_context.hpp"
#include "interpreter/bar_series.hpp"
#include "interpreter/engine_state.hpp"
#include "interpreter/evaluator.hpp"

namespace duru {
namespace {

// The scripts here have no calls or blocks; static types are unknown and qualifiers series.
class NoServices : public EngineServices {
 public:
  Result<Value> eval_call(Engine&, const Expression&) override {
    return EngineError("no calls in this benchmark");
  }
  Result<OptValue> exec_block_value(Engine&, const Statement&) override { return OptValue(); }
  std::optional<std::string> infer_type_fresh(Engine&, const Expression&) override { return std::nullopt; }
  Result<Qualifier> written_qualifier(Engine&, ExprId) override { return Qualifier::Series; }
};

struct Family {
  const char* name;
  const char* text;
  int evaluated_nodes;  // nodes visited per evaluation (both ternary branches have the same size)
};

const Family kFamilies[] = {
    {"arithmetic", "(close - open) / (high - low) * 100 + volume % 7", 13},
    {"comparison", "close > open and high - low >= 0.5 or close == open", 13},
    {"ternary", "close > open ? close - open : open - close", 7},
    {"history", "close - close[1] + (high + low)[2] - open[3]", 15},
    {"builtin_series", "hl2 + hlc3 + ohlc4 + hlcc4 - tr", 9},
    {"variable_history", "x + x[1] * 0.5 - x[2]", 11},
};

Candle candle_at(std::size_t i) {
  double base = 100 + 10 * std::sin(static_cast<double>(i) * 0.01);
  double swing = 1 + static_cast<double>(i % 7) * 0.25;
  return Candle{
      static_cast<std::int64_t>(i) * 60000, base, base + swing, base - swing, base + (i % 2 ? 0.5 : -0.5),
      1000 + static_cast<double>(i % 13)};
}

// An engine over "x = EXPR" for each expression, plus the minimal per-bar commit the benchmark needs: the
// histories of the price names and of x, and the slot histories of the recorded nodes.
class Bench {
 public:
  explicit Bench(const std::vector<std::string>& texts) {
    ParseContext ctx;
    Program program;
    program.version = 5;
    for (const std::string& t : texts) {
      auto x = parse_expression(ctx, t);
      if (!x) std::abort();
      Assign a;
      a.target.segments = {"x"};
      a.value = std::move(*x);
      program.statements.push_back(Statement{std::move(a)});
    }
    program.next_expr_id = ctx.next_expr_id;
    engine_ = std::make_unique<Engine>(std::move(program), DivisionAnalysis{}, services_);
    x_ = engine_->names.intern("x");
  }

  void bar(std::size_t i) {
    Engine& e = *engine_;
    start_bar_series(e, candle_at(i), static_cast<std::int64_t>(i) * 60000 + 60000);
    if (const auto* prev = e.store.series_history_of(x_))
      e.store.variables.set(x_, prev->back());
    else
      e.store.variables.set(x_, Value::number(0));
    for (const Statement& s : e.program.statements) {
      auto r = eval_expression(e, s.as<Assign>().value);
      if (!r) std::abort();
      e.store.variables.set(x_, std::move(*r));
    }
    commit();
  }

  double eval_all() {
    double sum = 0;
    for (const Statement& s : engine_->program.statements) {
      auto r = eval_expression(*engine_, s.as<Assign>().value);
      sum += r->as_number();
    }
    return sum;
  }

 private:
  void commit() {
    Engine& e = *engine_;
    for (NameId n :
         std::initializer_list<NameId>{kNameOpen, kNameHigh, kNameLow, kNameClose, kNameVolume, x_})
      e.store.append_history(n, *e.store.variables.find(n));
    for (std::uint32_t slot : e.store.written_slots)
      e.store.slot_histories[slot].push_back(*e.store.slot_values[slot]);
  }

  NoServices services_;
  std::unique_ptr<Engine> engine_;
  NameId x_;
};

void BM_EvalExpression(benchmark::State& state) {
  const Family& f = kFamilies[state.range(0)];
  Bench bench({f.text});
  for (std::size_t i = 0; i < 64; ++i) bench.bar(i);
  for (auto _ : state) benchmark::DoNotOptimize(bench.eval_all());
  state.SetLabel(f.name);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * f.evaluated_nodes);
  state.counters["time_per_node"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * f.evaluated_nodes,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EvalExpression)->DenseRange(0, std::size(kFamilies) - 1);

// Every family as one script over consecutive bars, bar setup and commit included.
void BM_ScriptOverBars(benchmark::State& state) {
  std::vector<std::string> texts;
  int nodes = 0;
  for (const Family& f : kFamilies) {
    texts.push_back(f.text);
    nodes += f.evaluated_nodes;
  }
  std::size_t bar = 0;
  std::unique_ptr<Bench> bench;
  for (auto _ : state) {
    // A fresh engine every 20000 bars keeps the histories at a realistic length.
    if (bar % 20000 == 0) bench = std::make_unique<Bench>(texts);
    bench->bar(bar++);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * nodes);
  state.counters["time_per_node"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * nodes,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScriptOverBars);

}  // namespace
}  // namespace duru

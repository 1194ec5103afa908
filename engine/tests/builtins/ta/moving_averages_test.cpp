// The moving-average handlers bar by bar over small tables of values, with intrabar re-runs, and their
// argument messages.
#include "builtins/ta/moving_averages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../builtin_harness.hpp"
#include "../../interpreter/call_harness.hpp"
#include "setup/builtin_library.hpp"
#include "builtins/ta/series_kernels.hpp"
#include "interpreter/bar_driver.hpp"
#include "interpreter/bar_series.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "interpreter/evaluator.hpp"
#include "interpreter/strategy_hooks.hpp"
#include "syntax/script_parser.hpp"
#include "support/number_text.hpp"
#include "values/value_text.hpp"

namespace duru {
namespace {

using testing::EvalHarness;
using testing::HarnessOptions;
using testing::Route;

const double na = std::nan("");

const std::vector<Route> kRoutes = {
    {"ta.sma", builtin_ta_sma},
    {"sma", builtin_ta_sma},
    {"ta.ema", builtin_ta_ema_rma, kAverageEma},
    {"ema", builtin_ta_ema_rma, kAverageEma},
    {"ta.rma", builtin_ta_ema_rma, kAverageRma},
    {"rma", builtin_ta_ema_rma, kAverageRma},
    {"esma", builtin_esma},
    {"ta.wma", builtin_ta_wma},
    {"ta.hma", builtin_ta_hma},
    {"ta.alma", builtin_ta_alma},
    {"ta.swma", builtin_ta_swma},
    {"ta.vwma", builtin_ta_vwma},
    {"ta.dema", builtin_ta_dema},
    {"ta.tema", builtin_ta_tema},
    {"TEMA", builtin_ta_tema},
    {"ta.trima", builtin_ta_trima},
};

std::string short_text(const Value& v) {
  if (v.is_na()) return "na";
  if (v.kind() == ValueKind::Number) return std::isnan(v.as_number()) ? "NaN" : format_number(v.as_number());
  return debug_text(v);
}

// Evaluates EXPR once per run of each bar (bar index = position) with `close` and `src` holding the run's
// value, then commits the final values into the histories of close, src and volume. `closes` holds per bar
// the close of each run, the last one final; `volumes` one volume per bar (empty: 1000); `exp` the script
// variable of that name, when set.
std::string run_bars(const std::string& expression, const std::vector<std::vector<double>>& closes,
                     unsigned version = 0, const std::vector<double>& volumes = {},
                     std::optional<Value> exp_value = std::nullopt) {
  EvalHarness h(expression, HarnessOptions{version});
  if (!h.parsed()) return "parse error: " + h.parse_error();
  for (const Route& r : kRoutes) testing::route(h.services(), r);
  Engine& e = h.engine();
  const NameId src = e.names.intern("src");
  const NameId exp = e.names.intern("exp");
  std::string out;
  for (std::size_t bar = 0; bar < closes.size(); ++bar) {
    e.bar_index = bar;
    double volume = volumes.empty() ? 1000 : volumes[bar];
    std::string last;
    Value final_close;
    for (double close : closes[bar]) {
      start_bar_series(e, Candle{static_cast<std::int64_t>(bar) * 60000, close, close, close, close, volume},
                       static_cast<std::int64_t>(bar + 1) * 60000);
      final_close = std::isnan(close) ? Value::na() : Value::number(close);
      e.store.variables.set(kNameClose, final_close);
      e.store.variables.set(src, final_close);
      if (exp_value) e.store.variables.set(exp, *exp_value);
      auto r = eval_expression(e, h.expression());
      if (!r) return "error: " + r.error().to_string();
      last = short_text(*r);
    }
    out += (bar ? " " : "") + last;
    e.store.append_history(kNameClose, final_close);
    e.store.append_history(src, final_close);
    e.store.append_history(kNameVolume, Value::number(volume));
  }
  return out;
}

std::vector<std::vector<double>> once(std::initializer_list<double> xs) {
  std::vector<std::vector<double>> out;
  for (double x : xs) out.push_back({x});
  return out;
}

TEST(MovingAverages, BarByBar) {
  struct Case {
    const char* expression;
    std::vector<std::vector<double>> closes;
    unsigned version;
    const char* expected;
  };
  const Case cases[] = {
      {"ta.sma(close, 3)", once({1, 2, 3, na, 5}), 0, "na na 2.0 2.0 3.3333333333333335"},
      {"ta.sma(source=src, length=3)", once({1, 2, 3, na, 5}), 0, "na na 2.0 2.0 3.3333333333333335"},
      {"ta.ema(close, 3)", once({1, 2, 3, 4, 5, 6}), 0, "na na 2.0 3.0 4.0 5.0"},
      {"ta.rma(close, 3)", once({1, 2, 3, 4, 5, 6}), 0,
       "na na 2.0 2.6666666666666665 3.444444444444444 4.296296296296297"},
      {"ta.ema(src, 3)", once({1, 2, 3, na, 4}), 0, "na na 2.0 na 3.0"},
      {"ta.wma(close, 3)", once({1, 2, 3}), 0, "na na 2.3333333333333335"},
      {"ta.wma(close, 3)", once({1, 2, 3, na, 5}), 0, "na na 2.3333333333333335 na na"},
      {"ta.wma(close, 3)", once({1, 2, 3, na, 5}), 5, "na na 2.3333333333333335 na 4.0"},
      {"ta.wma(close, 3)", once({1, 2, 3, na, 5}), 6, "na na 2.3333333333333335 na na"},
      {"ta.swma(close)", once({1, 2, 3, 4, na, 6, 7, 8, 9}), 0, "na na na 2.5 na na na na 7.5"},
      {"ta.trima(close, 4)", once({1, 2, 4, 8}), 0, "na na na 3.5"},
      {"ta.trima(close, 5)", once({1, 2, 4, 8, 16}), 0, "na na na na 5.444444444444445"},
      {"ta.alma(close, 3, 0.5, 0)", once({1, 2, 3}), 0, "na na na"},
      {"ta.alma(close, 3, 0.5, 6)", once({1, 2, 3, na}), 0, "na na 1.9999999999999996 na"},
      {"ta.hma(close, 4)", once({1, 2, 4, 8, 16, 32}), 0,
       "na na na na 14.055555555555557 28.111111111111114"},
      // hma, dema and tema stay na while any kept value of the source is na.
      {"ta.hma(src, 1)", once({na, 2, 3}), 0, "na na na"},
      {"ta.dema(close, 2)", once({1, 2, 3}), 0, "na 1.8888888888888888 2.9259259259259256"},
      {"ta.tema(close, 2)", once({1, 2, 3}), 0, "na 1.9629629629629641 2.9999999999999996"},
      {"TEMA(src, 2)", once({1, na, 3}), 0, "na na na"},
      {"ta.sma(close, 0)", once({1, 2}), 0, "na na"},
      {"ta.sma(close, -1)", once({1, 2}), 0, "na na"},
      {"ta.ema(close, 0)", once({1, 2}), 0, "na na"},
      {"ta.wma(close, na)", once({1, 2}), 0, "na na"},
      {"ta.sma(close, 2.9)", once({1, 2, 3}), 0, "na 1.5 2.5"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run_bars(c.expression, c.closes, c.version), c.expected) << c.expression << " v" << c.version;
}

TEST(MovingAverages, Vwma) {
  EXPECT_EQ(run_bars("ta.vwma(close, 2)", once({1, 2, 3, 4}), 0, {1, 1, 2, 0}),
            "na 1.5 2.6666666666666665 3.0");
  EXPECT_EQ(run_bars("ta.vwma(close, 2)", once({1, 2, 3}), 0, {0, 0, 1}), "na na 3.0");
}

TEST(MovingAverages, EsmaFollowsExp) {
  auto closes = once({1, 2, 4, 8});
  const std::string sma = run_bars("ta.sma(close, 2)", closes);
  const std::string ema = run_bars("ta.ema(close, 2)", closes);
  ASSERT_NE(sma, ema);
  EXPECT_EQ(run_bars("esma(close, 2)", closes), sma);
  EXPECT_EQ(run_bars("esma(close, 2)", closes, 0, {}, Value::boolean(false)), sma);
  EXPECT_EQ(run_bars("esma(close, 2)", closes, 0, {}, Value::na()), sma);
  EXPECT_EQ(run_bars("esma(close, 2)", closes, 0, {}, Value::boolean(true)), ema);
  EXPECT_EQ(run_bars("esma(close)", closes, 0, {}, Value::boolean(true)),
            "error: ta.ema() expects a length argument");
  EXPECT_EQ(run_bars("esma(close)", closes), "error: ta.sma() expects a length argument");
}

// Every bar run four times under recalculation, with other closes before the final one, gives the values of
// the bars run once, for the stateful averages and the windowed ones alike.
TEST(MovingAverages, ReRunsGiveTheValuesOfOneRun) {
  const std::vector<std::vector<double>> reruns = {{5, 0, 9, 1},  {2, 2, 2, 2},  {na, 40, -3, 3},
                                                   {1, na, 8, 4}, {7, 7, 7, na}, {3, 2, 1, 6}};
  const auto single = once({1, 2, 3, 4, na, 6});
  for (const char* expression :
       {"ta.sma(close, 3)", "ta.ema(close, 3)", "ta.rma(close, 3)", "ta.wma(close, 3)", "ta.trima(close, 3)",
        "ta.alma(close, 3, 0.85, 6)", "ta.swma(close)"}) {
    for (unsigned version : {4u, 5u}) {
      std::string expected = run_bars(expression, single, version);
      EXPECT_EQ(run_bars(expression, reruns, version), expected) << expression << " v" << version;
      EXPECT_NE(expected.find_first_not_of("na "), std::string::npos) << expression;  // some values exist
    }
  }
}

// The bar-by-bar weighted average equals the whole-series kernel bit for bit, for short windows and for
// windows longer than the handler keeps on its stack, with a NaN passing through each.
TEST(MovingAverages, WmaMatchesTheSeriesKernel) {
  std::vector<double> column;
  for (int i = 0; i < 700; ++i) column.push_back(100 + std::sin(i * 0.37) * 7 + (i % 3) * 0.1);
  column[610] = na;
  std::vector<std::vector<double>> closes;
  for (double c : column) closes.push_back({c});
  for (std::uint64_t n : {1u, 14u, 256u, 257u, 300u}) {
    std::string expected;
    for (double x : series_wma(column, n)) {
      if (!expected.empty()) expected += " ";
      expected += std::isnan(x) ? "na" : format_number(x);
    }
    EXPECT_EQ(run_bars("ta.wma(close, " + std::to_string(n) + ")", closes, 6), expected) << n;
  }
}

TEST(MovingAverages, LengthZeroSkipsTheSource) {
  EvalHarness h("ta.sma(f(), 0)", HarnessOptions{});
  ASSERT_TRUE(h.parsed());
  testing::route(h.services(), {"ta.sma", builtin_ta_sma});
  EXPECT_EQ(h.eval(), "Na");
  EXPECT_EQ(h.services().calls["f"], 0);
  for (const char* expression : {"ta.ema(f(), na)", "ta.wma(f(), 0.5)", "ta.trima(f(), -3)",
                                 "ta.alma(f(), 0, f(), f())", "ta.vwma(f(), 0)"}) {
    EvalHarness g(expression, HarnessOptions{});
    for (const Route& r : kRoutes) testing::route(g.services(), r);
    EXPECT_EQ(g.eval(), "Na") << expression;
    EXPECT_EQ(g.services().calls["f"], 0) << expression;
  }
}

// Through the dispatcher: the same call node in a function called from two places keeps two states, named
// arguments in another order bind as positional ones, and a call passed three times per bar by a loop keeps
// one state that advances once per bar.
TEST(MovingAverages, StatePerCallSiteThroughTheDispatcher) {
  testing::CallHarness h(
      "//@version=5\nf(x) => ta.ema(x, 2)\na = f(close)\nb = f(close * 2)\n"
      "c = ta.ema(close, 2)\nd = ta.ema(length = 2, source = close)\ns = 0.0\nfor i = 0 to 2\n"
      "    s := ta.sma(close + i, 2)\nt = ta.sma(close + 2, 2)\n",
      &builtin_library());
  EXPECT_EQ(h.run_bars(4, {"a", "b", "c", "d", "s", "t"}),
            "a=na b=na c=na d=na s=na t=na | a=10.5 b=21.0 c=10.5 d=10.5 s=12.5 t=12.5 | "
            "a=11.5 b=23.0 c=11.5 d=11.5 s=13.5 t=13.5 | a=12.5 b=25.0 c=12.5 d=12.5 s=14.5 t=14.5");
}

TEST(MovingAverages, MissingArguments) {
  const std::pair<const char*, const char*> cases[] = {
      {"ta.sma(close)", "ta.sma() expects a length argument"},
      {"sma(close)", "ta.sma() expects a length argument"},
      {"ta.sma(length=3)", "ta.sma() expects a source argument"},
      {"ta.ema()", "ta.ema() expects a source argument"},
      {"ema(close)", "ta.ema() expects a length argument"},
      {"rma(close)", "ta.rma() expects a length argument"},
      {"ta.wma(close)", "ta.wma() expects a length argument"},
      {"ta.hma(source=close, length=9)", "ta.hma() expects a source argument"},
      {"ta.hma(close)", "ta.hma() expects a length argument"},
      {"ta.alma(close, 9)", "ta.alma() expects an offset argument"},
      {"ta.alma(close, 9, 0.85)", "ta.alma() expects a sigma argument"},
      {"ta.swma()", "ta.swma() expects a source argument"},
      {"ta.vwma(close)", "vwma() expects a length argument"},
      {"ta.dema()", "dema() expects a source argument"},
      {"ta.tema(close)", "tema() expects a length argument"},
      {"TEMA()", "tema() expects a source argument"},
      {"ta.trima(close)", "ta.trima() expects a length argument"},
      {"ta.sma(close, \"x\")", "failed to coerce string to number: invalid float literal"},
  };
  for (const auto& [expression, message] : cases)
    EXPECT_EQ(run_bars(expression, once({1})), std::string("error: ") + message) << expression;
}

// Whole scripts through the bar driver and the dispatcher, with the builtin library. Closes are 1, 2, 4, 8 ...;
// `reruns` makes every bar run the script three times more before its main run (each run sees the bar's
// close); `copies` runs every bar from a fresh copy of the statements, as runners that copy the program do.
struct ScriptBars {
  class Reruns : public NoOrderStrategyHooks {
   public:
    Status apply_pending_orders(Engine& e, const Candle&, bool, std::optional<std::pair<double, double>> s) override {
      if (s && s->second < 3) e.trading.fill_counter += 1;
      return {};
    }
  };

  // Services that hand every call to a dispatcher of their own, so that the evaluator reaches the dispatcher
  // through the services on every call rather than directly.
  class Forwarding : public InterpreterServices {
   public:
    Result<Value> eval_call(Engine& engine, const Expression& call) override {
      return dispatcher.eval_call(engine, call);
    }
    EvaluationServices dispatcher;
  };

  // With `handlers_only`, per-call profiling sends every call to its handler, past any routine its node keeps;
  // with `forwarded`, the engine's services are Forwarding.
  static std::string run(const std::string& body, const std::vector<std::string>& names, std::size_t bars,
                         bool reruns = false, bool copies = false, unsigned version = 6,
                         bool handlers_only = false, bool forwarded = false) {
    EvaluationServices own;
    Forwarding forwarding;
    EngineServices& services = forwarded ? static_cast<EngineServices&>(forwarding) : own;
    Reruns fills;
    auto program = parse_script("//@version=" + std::to_string(version) + "\nindicator(\"t\")\n" + body);
    if (!program) return "parse error: " + program.error().to_string();
    std::vector<Candle> candles;
    for (std::size_t i = 0; i < bars; ++i) {
      const double c = std::ldexp(1.0, static_cast<int>(i));  // 2 to the i, for runs of any length
      candles.push_back(Candle{1704067200000 + 60000 * static_cast<std::int64_t>(i), c, c, c, c, 100});
    }
    auto engine = create_engine(std::move(*program), RunStrategySettings{}, std::move(candles), ChartBinding{},
                                "1", services);
    engine->builtin_handlers = &builtin_library();
    if (reruns) engine->strategy_hooks = &fills;
    if (handlers_only) {
      engine->profile.emplace();
      engine->profile->call_profiling = true;
    }
    if (Status ready = init_chart_constants(*engine); !ready) return "error: " + ready.error().to_string();
    std::string out;
    for (std::size_t i = 0; i < bars; ++i) {
      std::optional<std::vector<Statement>> copy;
      if (copies) copy = engine->program.statements;
      Status bar = run_bar(*engine, i, engine->candles[i], copy ? *copy : engine->program.statements,
                           static_cast<double>(bars - 1), 0.0, reruns);
      out += i ? " |" : "";
      if (!bar) return out + " error: " + bar.error().to_string();
      for (const std::string& name : names) {
        const Value* v = engine->store.lookup_scoped_value(engine->names.intern(name));
        out += " " + name + "=" + (v ? short_text(*v) : std::string("-"));
      }
    }
    return out;
  }
};

// A call evaluated at top level keeps its state, its argument positions and its completed call for its node;
// none of them may tie it to the syntax tree it first ran from, to one length, to one of the two averages
// esma chooses between, or let an intrabar rerun advance it.
TEST(MovingAverages, ScriptCallsKeepTheirStateAcrossBars) {
  const std::string script =
      "len = bar_index < 3 ? 2 : 3\n"
      "a = ta.sma(close, len)\n"
      "b = ta.ema(length = 2, source = close)\n"
      "c = ta.rma(close, len)\n"
      "exp = bar_index % 2 == 0\n"
      "d = esma(close, 2)\n"
      "e = exp ? ta.ema(close, 2) : ta.sma(close, 2)\n";
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  const std::string expected =
      " a=na b=na c=na d=na e=na | a=1.5 b=1.5 c=1.5 d=na e=na | a=3.0 b=3.1666666666666665 c=2.75 d=2.5 e=2.5 |"
      " a=4.666666666666667 b=6.388888888888888 c=4.5 d=5.0 e=5.0 |"
      " a=9.333333333333334 b=12.796296296296296 c=8.333333333333334 d=11.5 e=11.5 |"
      " a=18.666666666666668 b=25.598765432098766 c=16.222222222222225 d=20.0 e=20.0";
  ASSERT_EQ(ScriptBars::run("varip n = 0\nn += 1\n", {"n"}, 2, true), " n=4.0 | n=8.0");  // four runs a bar
  EXPECT_EQ(ScriptBars::run(script, names, 6), expected);
  EXPECT_EQ(ScriptBars::run(script, names, 6, false, true), expected);
  EXPECT_EQ(ScriptBars::run(script, names, 6, true, false), expected);
  EXPECT_EQ(ScriptBars::run(script, names, 6, true, true), expected);
}

// A call with a literal length over a plain name is served from what its node keeps (ta.rsi's too); it must
// give what the same call with its length in a variable (which reads its arguments afresh on every bar)
// gives: with a source that is na on some bars (or NaN on a bar's last run only), a call skipped on a bar
// (which sends a version 5 ta.wma to the source's history for good), reruns and fresh copies of the
// statements.
TEST(MovingAverages, LiteralLengthsOverPlainNamesMatchLengthVariables) {
  const std::string body =
      "src = bar_index % 3 == 1 ? na : close\n"
      "a = ta.sma(src, L3)\n"
      "b = ta.ema(src, L2)\n"
      "c = ta.rma(src, L3)\n"
      "d = ta.wma(close, L3)\n"
      "e = bar_index != 4 ? ta.wma(src, L2) : na\n"
      "f = bar_index != 4 ? ta.sma(src, L2) : na\n"
      "g = ta.rsi(src, L3)\n"
      "h = bar_index != 4 ? ta.rsi(src, L2) : na\n"
      "varip k = 0\n"
      "k += 1\n"
      "src2 = k % 8 == 4 ? math.sqrt(-close) : close\n"  // NaN; with reruns on the last run of even bars only
      "i = ta.rsi(src2, L2)\n";
  auto with = [&](const std::string& two, const std::string& three) {
    std::string out = "n2 = 2\nn3 = 3\n" + body;
    for (std::size_t at; (at = out.find('L')) != std::string::npos;)
      out.replace(at, 2, out[at + 1] == '2' ? two : three);
    return out;
  };
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  for (unsigned version : {5u, 6u})
    for (const bool reruns : {false, true})
      for (const bool copies : {false, true}) {
        const std::string expected = ScriptBars::run(with("n2", "n3"), names, 9, reruns, copies, version);
        ASSERT_EQ(expected.find("error"), std::string::npos) << expected;
        EXPECT_EQ(ScriptBars::run(with("2", "3"), names, 9, reruns, copies, version), expected)
            << "v" << version << (reruns ? " reruns" : "") << (copies ? " copies" : "");
      }
  // The values themselves, for one of the runs.
  EXPECT_EQ(ScriptBars::run(with("2", "3"), {"a", "e"}, 9, false, false, 6),
            " a=na e=na | a=na e=na | a=na e=na | a=4.333333333333333 e=6.666666666666667 |"
            " a=4.333333333333333 e=na | a=14.666666666666666 e=na |"
            " a=34.666666666666664 e=53.333333333333336 |"
            " a=34.666666666666664 e=na | a=117.33333333333333 e=na");
}

// Lengths given by a name and the two series of ta.crossover and ta.crossunder given by names are read from
// the bar's scope by their nodes' routines at top level; everything must match what the handlers alone give:
// lengths that change, turn 0 or na, sources na on some bars or NaN on a rerun, a call skipped on a bar,
// crossings of series that are na on a bar or were na on the bar before (also where the current values do not
// cross), and the first bar, where no series has a past. The evaluator reaches a kept routine without the
// dispatcher wherever a call's value goes: a call whose past values are read, a call in an if condition, a
// call as another call's argument, and literal lengths as well; and the same through the services, whose
// dispatcher is not the evaluator's to call directly.
TEST(MovingAverages, RoutinesReadingNamesMatchTheHandlers) {
  const std::string body =
      "src = bar_index % 3 == 1 ? na : close\n"
      "len = bar_index == 5 ? 0 : bar_index == 6 ? na : bar_index < 4 ? 2 : 3\n"
      "a = ta.sma(src, len)\n"
      "b = ta.ema(src, len)\n"
      "c = ta.rma(close, len)\n"
      "d = ta.rsi(src, len)\n"
      "e = bar_index != 4 ? ta.sma(close, len) : na\n"
      "varip k = 0\n"
      "k += 1\n"
      "src2 = k % 8 == 4 ? math.sqrt(-close) : close\n"
      "f = ta.rsi(src2, len)\n"
      "g = ta.ema(src2, len)\n"
      "p = bar_index % 3 == 0 ? 5 : bar_index % 3 == 1 ? -5 : 0\n"
      "q = bar_index % 2 == 0 ? 1 : -1\n"
      "pn = bar_index == 4 ? na : p\n"
      "u = ta.crossover(p, q)\n"
      "v = ta.crossunder(p, q)\n"
      "w = ta.crossover(pn, q)\n"
      "x = ta.crossunder(q, pn)\n"
      "y = bar_index != 3 ? ta.crossover(q, p) : na\n"
      "z = ta.crossunder(pn, q)\n"
      "h = ta.sma(src, 2)[1] + ta.rsi(close, 2)[2]\n"
      "var crossings = 0\n"
      "if ta.crossover(p, q) or ta.crossunder(p, q)\n"
      "    crossings += 1\n"
      "i = math.max(ta.ema(src2, 2), ta.rma(src, len), 0)\n";
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "u",
                                          "v", "w", "x", "y", "z", "h", "crossings", "i"};
  for (unsigned version : {5u, 6u})
    for (const bool reruns : {false, true})
      for (const bool copies : {false, true}) {
        const std::string expected = ScriptBars::run(body, names, 10, reruns, copies, version, true);
        ASSERT_EQ(expected.find("error"), std::string::npos) << expected;
        EXPECT_EQ(ScriptBars::run(body, names, 10, reruns, copies, version), expected)
            << "v" << version << (reruns ? " reruns" : "") << (copies ? " copies" : "");
        EXPECT_EQ(ScriptBars::run(body, names, 10, reruns, copies, version, false, true), expected)
            << "through the services, v" << version << (reruns ? " reruns" : "") << (copies ? " copies" : "");
      }
  // The crossings themselves, for one of the runs.
  EXPECT_EQ(ScriptBars::run(body, {"u", "v", "w", "y"}, 7),
            " u=Bool(false) v=Bool(false) w=Bool(false) y=Bool(false) |"
            " u=Bool(false) v=Bool(true) w=Bool(false) y=Bool(true) |"
            " u=Bool(false) v=Bool(false) w=Bool(false) y=Bool(false) |"
            " u=Bool(true) v=Bool(false) w=Bool(true) y=na |"
            " u=Bool(false) v=Bool(true) w=Bool(false) y=Bool(true) |"
            " u=Bool(true) v=Bool(false) w=Bool(false) y=Bool(false) |"
            " u=Bool(false) v=Bool(false) w=Bool(false) y=Bool(false)");
}

// Over a run long enough for the kept values of a literal length to be cut back (at 2n + 64 of them), the
// routines (literal lengths and lengths by name) give what the handlers alone give, reruns included.
TEST(MovingAverages, LongRunsOfRoutinesMatchTheHandlers) {
  const std::string body =
      "src = bar_index % 7 == 3 ? na : math.sin(bar_index) * 100\n"
      "len = bar_index % 5 + 2\n"
      "a = ta.sma(src, 2)\n"
      "b = ta.sma(src, 13)\n"
      "c = ta.sma(src, len)\n"
      "d = ta.rsi(src, 3)\n"
      "e = ta.rsi(src, len)\n";
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  for (unsigned version : {5u, 6u})
    for (const bool reruns : {false, true}) {
      const std::string expected = ScriptBars::run(body, names, 160, reruns, false, version, true);
      ASSERT_EQ(expected.find("error"), std::string::npos) << expected;
      EXPECT_EQ(ScriptBars::run(body, names, 160, reruns, false, version), expected)
          << "v" << version << (reruns ? " reruns" : "");
    }
}

// The routine of a length given by a name converts the number it reads only when it differs from the one
// it converted last, which must give what the handler's conversion on every bar gives: numbers of one whole
// part (3.9 and 3) are one length, a fraction below 1 gives Na and leaves the state alone however often it
// comes, and a length met before comes back after others.
TEST(MovingAverages, RoutinesConvertChangedLengthNumbersAsTheHandlers) {
  const std::string body =
      "k = bar_index % 7\n"
      "len = k == 0 ? 3.9 : k == 1 ? 3 : k == 2 or k == 3 ? 0.5 : k == 4 ? 2.2 : k == 5 ? 3.9 : 2\n"
      "src = bar_index % 5 == 2 ? na : close\n"
      "a = ta.sma(close, len)\n"
      "b = ta.sma(src, len)\n";
  for (unsigned version : {5u, 6u})
    for (const bool reruns : {false, true}) {
      const std::string expected = ScriptBars::run(body, {"a", "b"}, 30, reruns, false, version, true);
      ASSERT_EQ(expected.find("error"), std::string::npos) << expected;
      EXPECT_EQ(ScriptBars::run(body, {"a", "b"}, 30, reruns, false, version), expected)
          << "v" << version << (reruns ? " reruns" : "");
    }
}

// An invalid literal length gives its message through the script path as through the handler, on a later
// bar than the call node's first evaluation.
TEST(MovingAverages, ScriptLengthErrors) {
  for (const char* call : {"ta.sma(close, \"x\")", "ta.ema(close, \"x\")", "ta.wma(close, \"x\")"}) {
    const std::string script = std::string("a = bar_index > 0 ? ") + call + " : na\n";
    EXPECT_EQ(ScriptBars::run(script, {"a"}, 3),
              " a=na | error: failed to coerce string to number: invalid float literal")
        << call;
  }
}

}  // namespace
}  // namespace duru

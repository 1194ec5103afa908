// The call dispatcher's routes, fast paths, dispatcher builtins and refusals, through scripts whose calls
// reach a handler table that reports how each handler was called.
#include "interpreter/call_dispatcher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_harness.hpp"
#include "eval_harness.hpp"
#include "interpreter/bar_driver.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "interpreter/evaluator.hpp"
#include "setup/builtin_library.hpp"
#include "syntax/script_parser.hpp"
#include "values/object_value.hpp"

namespace duru::testing {
namespace {

// Pins down how a call in a script is routed: to which handler, with which flags and text, or to
// which error or computed value. Many tests hand run_cases a table of scripts and expected texts;
// each script gets its own CallHarness, whose recording handlers answer with a description of the
// call, so the compared text shows the route itself. A result such as Number(3.0) shows that no
// recorder was reached. Other tests work on the engine directly, seeding its store, switching
// profiling on or checking which services answer.
struct Case {
  std::string script;  // its last line is "x = ..."
  // Either the debug text of the value or "error: " and the message, since CallHarness::eval
  // returns both as plain text.
  std::string expected;
};

// Debug text of the string a recording handler returns, for example String("builtin_na 000 -
// args=1"). The text must follow the layout built by record: handler name, flag digits, text or a
// dash, argument count, then any extras.
std::string handler(const std::string& text) {
  return "String(\"" + text + "\")";
}

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // A fresh harness for each case starts again at bar 0 with nothing kept from the script
    // before, so cases can be added or reordered freely.
    CallHarness h(c.script);
    EXPECT_EQ(h.eval(), c.expected) << c.script;
  }
}

// Several names share one handler and differ only in flags or text: ta.rma and ta.ema both reach
// builtin_ta_ema_rma, with 000 and 100. The recorder does not evaluate arguments, so names such as
// b and m need no definition. testPeriod(1, 2) arrives with args=0, its arguments dropped on the
// way.
TEST(CallDispatcher, NamesReachTheirHandlers) {
  run_cases({
      {"x = ta.sma(close, 14)", handler("builtin_ta_sma 000 - args=2")},
      {"x = sma(close, 14)", handler("builtin_ta_sma 000 - args=2")},
      {"x = TEMA(close, 5)", handler("builtin_ta_tema 000 - args=2")},
      {"x = ta.rma(close, 3)", handler("builtin_ta_ema_rma 000 - args=2")},
      {"x = ta.ema(close, 3)", handler("builtin_ta_ema_rma 100 - args=2")},
      {"x = string(1)", handler("builtin_str_tostring 100 - args=1")},
      {"x = tostring(1)", handler("builtin_str_tostring 000 - args=1")},
      {"x = max(1, 2)", handler("builtin_math_max_min 100 - args=2")},
      {"x = math.min(1, 2)", handler("builtin_math_max_min 000 - args=2")},
      {"x = math.sqrt(4)", handler("builtin_math_unary 000 math.sqrt args=1")},
      {"x = exp(1)", handler("builtin_math_unary 000 math.exp args=1")},
      {"x = plot(close)", handler("builtin_display_noop 000 - args=1")},
      {"x = box.set_text(b, \"t\")", handler("builtin_display_noop 000 - args=2")},
      {"x = strategy.risk.max_cons_loss_days(3)", handler("builtin_display_noop 000 - args=1")},
      {"x = map.put(m, 1, 2)", handler("builtin_map_call 000 put args=3")},
      {"x = map.new<int, float>()", handler("builtin_map_new 000 - args=0")},
      {"x = array.new_float(3)", handler("builtin_array_new 000 - args=1")},
      {"x = array.push(arr, 1)", handler("builtin_array_call 000 push args=2")},
      {"x = testPeriod(1, 2)", handler("builtin_test_period 000 - args=0")},
      {"x = log.warning(\"m\")", handler("builtin_log_message 100 - args=1")},
      {"x = strategy.closedtrades.max_drawdown_percent(0)",
       handler("builtin_strategy_trade_excursion 111 - args=1")},
      {"x = dayofweek(time)", handler("builtin_time_component 000 dayofweek args=1")},
      {"x = na(close)", handler("builtin_na 000 - args=1")},
  });
}

// The evaluator calls the dispatcher without going through the services in an engine whose own services are
// the dispatcher's, and only there: a double that hands some calls to a dispatcher of its own still answers
// every call of its engine.
TEST(CallDispatcher, OnlyAnEnginesOwnDispatcherIsCalledDirectly) {
  // The harness runs on plain EvaluationServices, so the flag checked below must be true for it.
  CallHarness own("x = ta.sma(close, 14)");
  ASSERT_EQ(own.eval(), handler("builtin_ta_sma 000 - args=2"));
  EXPECT_TRUE(own.engine().calls.dispatcher_evaluates);

  // The double answers both g and seq. The second dispatcher refuses g, so g() gives 10, and seq()
  // counts its calls: 10 + 1 = 11, then 10 + 2 = 12.
  EvalHarness h("g() + seq()", HarnessOptions{5});
  ASSERT_TRUE(h.parsed()) << h.parse_error();
  EvaluationServices other;
  h.services().handlers["g"] = [&other](Engine& engine, const Expression& call) -> Result<Value> {
    return Value::number(other.eval_call(engine, call) ? 100 : 10);  // g is no function: an error
  };
  EXPECT_EQ(h.eval(), "Number(11.0)");
  EXPECT_EQ(h.eval(), "Number(12.0)");
  // Two evaluations, two counted calls: neither seq() went round the double.
  EXPECT_EQ(h.services().calls["seq"], 2);
  EXPECT_FALSE(h.engine().calls.dispatcher_evaluates);
}

// The script's own statements work out the route of their calls on every bar: per-call profiling switched on
// between bars times every top-level call from then on, also the calls whose nodes run an installed routine.
TEST(CallDispatcher, ProfilingSwitchedOnBetweenBarsTimesTheLaterCalls) {
  // Both calls run on every bar at the top level: one in an assignment, the other as the condition
  // of an if, which is evaluated whether or not the body runs.
  auto program = parse_script("//@version=5\nindicator(\"t\")\nlen = 2\na = ta.sma(close, len)\n"
                              "if ta.crossover(a, close)\n    b = 1\n");
  ASSERT_TRUE(program);
  std::vector<Candle> candles;
  for (std::int64_t i = 0; i < 5; ++i) {
    // Closes alternate 10, 11, 10, 11, 10 and the four prices of a bar are equal; the test looks
    // at how often the calls run, not at their results.
    const double c = 10.0 + static_cast<double>(i % 2);
    candles.push_back(Candle{1704067200000 + 60000 * i, c, c, c, c, 100});
  }
  EvaluationServices services;
  auto engine =
      create_engine(std::move(*program), RunStrategySettings{}, std::move(candles), ChartBinding{}, "1", services);
  engine->builtin_handlers = &builtin_library();
  ASSERT_TRUE(init_chart_constants(*engine));
  for (std::uint64_t i = 0; i < 5; ++i) {
    // Bars 0 to 2 run without a profile, so the call nodes have already been executed when timing
    // starts; bars 3 and 4 are timed, hence a count of 2 for each call.
    if (i == 3) engine->profile.emplace().call_profiling = true;
    ASSERT_TRUE(run_bar(*engine, i, engine->candles[i], engine->program.statements, 4.0, 0.0, false));
  }
  std::string counted;
  // Joining all entries into one string makes the check fail on an unexpected extra call as well
  // as on a wrong count.
  for (const auto& [name, entry] : engine->profile->top_calls)
    counted += name + "=" + std::to_string(entry.count) + " ";
  EXPECT_EQ(counted, "ta.crossover=2 ta.sma=2 ");
}

// Bare round is refused under versions 5 and 6 but reaches its handler under version 4 and in a
// script with no version line, while math.round is accepted in version 6. The form of the callee
// picks the message: num.foo() is a dotted name and is reported as a function call, (num +
// 1).foo() is reported as a receiver method, and f()() as a dynamic callee.
TEST(CallDispatcher, RefusalsAndVersionGates) {
  run_cases({
      {"//@version=5\nx = round(1.5)", "error: unsupported function call: round"},
      {"//@version=6\nx = round(1.5)", "error: unsupported function call: round"},
      {"//@version=4\nx = round(1.5)", handler("builtin_math_round 000 - args=1")},
      {"x = round(1.5)", handler("builtin_math_round 000 - args=1")},
      {"//@version=6\nx = math.round(1.5)", handler("builtin_math_round 000 - args=1")},
      {"x = strategy.foo()", "error: unsupported strategy function call: strategy.foo"},
      {"x = strategy.entry(\"L\", strategy.long)",
       "error: unsupported strategy function call: strategy.entry"},
      {"x = array.whatever(arr)", "error: unsupported function call: array.whatever"},
      {"x = label.get_text(l)", "error: unsupported function call: label.get_text"},
      {"x = Tema(close, 5)", "error: unsupported function call: Tema"},
      {"x = num.foo()", "error: unsupported function call: num.foo"},
      {"x = (num + 1).foo()", "error: unsupported receiver method: foo"},
      {"f() => 1\nx = f()()", "error: unsupported dynamic callee"},
  });
}

// A script function may shadow a fast-path builtin, but na(x) always reaches the builtin.
TEST(CallDispatcher, ScriptFunctionsNamedLikeBuiltins) {
  // If the builtin won, sqrt(4) would give 2 instead of 4 + 100 = 104; if the script function won,
  // na(close) would give 5 instead of the recorder's text.
  run_cases({
      {"sqrt(v) => v + 100\nx = sqrt(4)", "Number(104.0)"},
      {"na(v) => 5\nx = na(close)", handler("builtin_na 000 - args=1")},
  });
}

// max_bars_back is accepted only as the history planning checked it: two positional arguments, at the top
// level, for a call the plan lists.
TEST(CallDispatcher, MaxBarsBackRefusals) {
  // Shared by the cases with one argument and with none: neither call is planned, yet the argument
  // error is the one reported.
  const char* arguments = "error: unsupported max_bars_back: expected two positional arguments (variable, integer literal)";
  // The last two scripts make the same call with acceptable arguments. At the top level it fails
  // for want of a plan entry; inside f the scope error takes precedence over that.
  run_cases({
      {"s = close\nx = max_bars_back(s)", arguments},
      {"x = max_bars_back()", arguments},
      {"s = close\nx = max_bars_back(s, 10)", "error: unsupported max_bars_back: call was not preflighted"},
      {"s = close\nf() => max_bars_back(s, 10)\nx = f()",
       "error: unsupported max_bars_back: runtime scope differs from planned global call"},
  });
}

TEST(CallDispatcher, UnregisteredHandlersAnswerUnsupported) {
  // An empty table replaces the recorders, so even a known name finds no handler. It is declared
  // before the harnesses because their engines keep only a pointer to it.
  BuiltinHandlerTable bare;
  CallHarness h("x = ta.sma(close, 14)", &bare);
  EXPECT_EQ(h.eval(), "error: unsupported function call: ta.sma");
  CallHarness path("x = arr.push(1)", &bare);
  EXPECT_EQ(path.eval(), "error: unsupported function call: arr.push");
}

// These calls answer with numbers instead of recorder text, so no recording handler is involved.
// The argument must be positional: sqrt(x = 4) counts as having none. In sqrt(9, nosuch()) the
// second argument is not evaluated, or the unknown call would turn the result into an error. sqrt
// and floor pass na through as Na, whereas float turns it into the number NaN.
TEST(CallDispatcher, ComputedFastPaths) {
  run_cases({
      {"x = sqrt(-4)", "Number(NaN)"},
      {"x = sqrt(na)", "Na"},
      {"x = sqrt()", "error: math.sqrt() expects one argument"},
      {"x = sqrt(x = 4)", "error: math.sqrt() expects one argument"},
      {"x = sqrt(9, nosuch())", "Number(3.0)"},
      {"x = floor(2.7)", "Number(2.0)"},
      {"x = ceil(-2.2)", "Number(-2.0)"},
      {"x = floor(na)", "Na"},
      {"x = ceil()", "error: math.ceil() expects one argument"},
      {"x = float(na)", "Number(NaN)"},
      {"x = float(\"2.5\")", "Number(2.5)"},
      {"x = float()", "error: float() expects one argument"},
  });
}

// The harness sets arr to 1, 2, 3. A negative index counts from the end, so -1 is 3, -3 is 1, and
// -4 falls outside and gives Na. A fraction is cut off: 2.9 becomes 2 and yields the third item.
// With num, which is no array, the answer is Na without evaluating the index, so nosuch() raises
// no error. Named arguments or a missing index leave the direct path and go to builtin_array_call.
TEST(CallDispatcher, ArrayGet) {
  run_cases({
      {"x = array.get(arr, -1)", "Number(3.0)"},
      {"x = array.get(arr, 10)", "Na"},
      {"x = array.get(arr, na)", "Na"},
      {"x = array.get(num, nosuch())", "Na"},
      {"x = array.get(arr, 2.9)", "Number(3.0)"},
      {"x = array.get(arr, -3)", "Number(1.0)"},
      {"x = array.get(arr, -4)", "Na"},
      {"x = array.get(arr, 1e300)", "Na"},
      {"x = array.get(id = arr, index = 0)", handler("builtin_array_call 000 get args=2")},
      {"x = array.get(arr)", handler("builtin_array_call 000 get args=1")},
  });
}

// With only a length the call goes to the handler for a builtin series, and the recorder shows the
// source as low; with a positional source first it goes to the handler that takes a source. The
// length may be named in either form. With no argument at all the answer is an error and no
// handler runs.
TEST(CallDispatcher, Lowestbars) {
  run_cases({
      {"x = ta.lowestbars(10)",
       handler("bars_to_extreme_of_builtin_series 000 - args=1 source=low length=10")},
      {"x = ta.lowestbars(close, 10)",
       handler("bars_to_extreme_of_source 000 - args=2 source=close length=10")},
      {"x = lowestbars(close, length = 10)",
       handler("bars_to_extreme_of_source 000 - args=2 source=close length=10")},
      {"x = ta.lowestbars(length = 10)",
       handler("bars_to_extreme_of_builtin_series 000 - args=1 source=low length=10")},
      {"x = ta.lowestbars(source = close, 10)",
       handler("bars_to_extreme_of_builtin_series 000 - args=2 source=low length=close")},
      {"x = ta.lowestbars()", "error: ta.lowestbars() expects a length argument"},
  });
}

// A script type takes over the namespace of the same name for label.new and box.copy, but not for
// array.new, which still reaches builtin_array_new. Once box is a script type, box.copy demands an
// object: num holds a number and is refused, as is P.copy() with no argument.
TEST(CallDispatcher, ReceiversAndTypes) {
  run_cases({
      {"x = arr.push(4)",
       handler("builtin_array_method_call 000 push args=1 receiver=Array(ArrayValue { items: [Number(1.0), "
               "Number(2.0), Number(3.0)], historical: false, slice: None, has_slice_views: false }) target=arr")},
      // A script function named like the method skips the array route: the receiver's own methods answer.
      {"push(a, b) => a\nx = arr.push(4)",
       handler("array_method 000 push args=1 receiver=Array(ArrayValue { items: [Number(1.0), Number(2.0), "
               "Number(3.0)], historical: false, slice: None, has_slice_views: false }) target=arr")},
      {"type array\n    float x\nx = array.new(3)", handler("builtin_array_new 000 - args=1")},
      {"type label\n    float x\nx = label.new(1)", handler("builtin_type_new 000 - args=1 type=label")},
      {"type P\n    float x\nx = P.new(1)", handler("builtin_type_new 000 - args=1 type=P")},
      {"x = box.copy(b)", handler("builtin_box_copy 000 - args=1")},
      {"type box\n    float x\nx = box.copy(num)", "error: box.copy() requires an object"},
      {"type P\n    float x\nx = P.copy()", "error: P.copy() requires an object"},
  });
}

TEST(CallDispatcher, UserTypeCopy) {
  const std::string kCopied = "Object { type_name: \"P\", fields: {\"x\": Number(3.0)} }";
  CallHarness h("type P\n    float x\ntype Q\n    float x\nx = P.copy(pt)");
  Engine& e = h.engine();
  // The object is built by hand, because no statement of the script creates pt.
  auto fields = Rc<FieldTable>::make();
  fields->set("x", Value::number(3));
  Value pt = new_object_value("P", fields);
  // Interning yields the id under which the engine knows pt. Arrays, maps and objects carried over
  // from earlier bars live in kept_containers, so the script finds pt as if an earlier bar had
  // made it.
  e.store.kept_containers.set(e.names.intern("pt"), pt);
  EXPECT_EQ(h.eval(), kCopied);
  // The copy has a table of its own: changing it leaves the copied object as it was.
  auto copy = eval_expression(e, e.program.statements.back().as<Assign>().value);
  ASSERT_TRUE(copy);
  // If the copy shared its table with pt, this write would turn the 3 checked next into 9.
  copy->object().fields->set("x", Value::number(9));
  EXPECT_EQ(pt.object().fields->find("x")->as_number(), 3);
  // The named argument and the method form must give the same copy as the positional call.
  for (const char* script : {"x = P.copy(object = pt)", "x = pt.copy()"}) {
    CallHarness other(std::string("type P\n    float x\n") + script);
    // Each harness has its own engine with its own names, so pt is interned and stored again.
    other.engine().store.kept_containers.set(other.engine().names.intern("pt"), pt);
    EXPECT_EQ(other.eval(), kCopied) << script;
  }
  // Q has the same single field as P, so the refusal rests on the type name alone.
  CallHarness wrong("type P\n    float x\ntype Q\n    float x\nx = Q.copy(pt)");
  wrong.engine().store.kept_containers.set(wrong.engine().names.intern("pt"), pt);
  EXPECT_EQ(wrong.eval(), "error: object copy type does not match its namespace");
}

}  // namespace
}  // namespace duru::testing

namespace duru::testing {
namespace {

// With per-call profiling on, every named call is counted under its full name; a name that matches nothing
// and calls on expressions are not recorded.
TEST(CallDispatcher, PerCallProfiling) {
  // Bar 0 closes at 10, so the sum is 10 + 10 + 1 = 21. The real library is passed in because the
  // recorders return text, not numbers.
  CallHarness h("x = nz(close) + ta.sma(close, 1) + nz(1)", &builtin_library());
  EngineProfile profile;
  profile.call_profiling = true;
  // Assigned by copy: the local profile stays without counts and can be reused for the harnesses
  // below.
  h.engine().profile = profile;
  EXPECT_EQ(h.eval(), "Number(21.0)");
  std::string counted;
  for (const auto& [name, entry] : h.engine().profile->top_calls) counted += name + "=" + std::to_string(entry.count) + " ";
  EXPECT_EQ(counted, "nz=2 ta.sma=1 ");

  // The first error ends the sum: sqrt and both f calls are counted, nosuch2 stops the evaluation,
  // and nosuch() is not reached. That is why an unknown name gets a harness of its own below.
  CallHarness numbers("f(v) => v + 1\nx = sqrt(4) + f(1) + f(2) + (1).nosuch2() + nosuch()");
  numbers.engine().profile = profile;
  EXPECT_EQ(numbers.eval(), "error: unsupported receiver method: nosuch2");
  counted.clear();
  for (const auto& [name, entry] : numbers.engine().profile->top_calls)
    counted += name + "=" + std::to_string(entry.count) + " ";
  EXPECT_EQ(counted, "f=2 sqrt=1 ");

  CallHarness unknown("x = nosuch()");
  unknown.engine().profile = profile;
  EXPECT_EQ(unknown.eval(), "error: unsupported function call: nosuch");
  EXPECT_TRUE(unknown.engine().profile->top_calls.empty());
}

}  // namespace
}  // namespace duru::testing

// Argument lookup, binding, lengths, trailing arguments, windows and the true range of the call contract.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "builtins/core/argument_windows.hpp"
#include "builtins/core/builtin_call.hpp"
#include "interpreter/argument_eval.hpp"
#include "interpreter/evaluator.hpp"
#include "values/coercions.hpp"
#include "../builtin_harness.hpp"

namespace duru {
namespace {

using testing::eval_routed;
using testing::EvalHarness;
using testing::HarnessOptions;
using testing::Route;

// Makes the result of an argument finder visible: a null pointer becomes the string "none" and a
// failed evaluation the string "error", so a probe can return a value in either case.
Value or_none(Engine& e, const Expression* x) {
  if (!x) return Value::string("none");
  auto r = eval_expression(e, *x);
  return r ? *r : Value::string("error");
}

// sl(...): the source and length found by the moving-average binding, as a tuple.
Result<Value> source_length_probe(Engine& e, const BuiltinCall& call) {
  // The finder only picks expressions and evaluates nothing; or_none then evaluates the source
  // before the length, as a braced list runs from left to right.
  SourceLengthArgs a = source_and_length_args(call.args);
  return Value::tuple({or_none(e, a.source), or_none(e, a.length)});
}

// np(...): the argument named "length", else the second positional one.
Result<Value> named_positional_probe(Engine& e, const BuiltinCall& call) {
  // The index counts positional arguments only: in np(1, x = 9, 2) the 2 has index 1, although it
  // is written third.
  return or_none(e, named_else_positional(call.args, "length", 1));
}

TEST(BuiltinCallTest, FindsArgumentsByStyle) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  // Names may come in any order, an unknown name such as src is passed over, and of a repeated
  // name the first counts: length = 2, length = 3 gives 2. None of these is an error in this
  // lenient style, unlike in the ta.valuewhen binding.
  const Case cases[] = {
      {"sl(1, 2)", "Tuple([Number(1.0), Number(2.0)])"},
      {"sl(1, length = 2)", "Tuple([Number(1.0), Number(2.0)])"},
      {"sl(length = 2, source = 1)", "Tuple([Number(1.0), Number(2.0)])"},
      // A named source with a positional length: the positional one is the source.
      {"sl(source = 1, 2)", "Tuple([Number(2.0), String(\"none\")])"},
      {"sl(1, src = 5, 2)", "Tuple([Number(1.0), Number(2.0)])"},
      {"sl(length = 2, length = 3)", "Tuple([String(\"none\"), Number(2.0)])"},
      {"sl()", "Tuple([String(\"none\"), String(\"none\")])"},
      {"np(1, 2, length = 3)", "Number(3.0)"},
      {"np(1, x = 9, 2)", "Number(2.0)"},
      {"np(1)", "String(\"none\")"},
  };
  const std::vector<Route> routes = {{"sl", source_length_probe}, {"np", named_positional_probe}};
  for (const Case& c : cases) EXPECT_EQ(eval_routed(c.expression, routes), c.expected) << c.expression;
}

// len(source, length): reads the length first and gives Na for 0 without evaluating the source, else the
// count as a number (a count beyond 2^53 prints rounded).
Result<Value> length_probe(Engine& e, const BuiltinCall& call) {
  const Expression* source = positional_arg(call.args, 0);
  const Expression* length = positional_arg(call.args, 1);
  if (!source) return EngineError("len() expects a source argument");
  if (!length) return EngineError("len() expects a length argument");
  // The length must be read before the source. The LengthRule cases count the calls of seq() and
  // would see a source evaluated too early, both for a length of zero and for one that fails.
  DURU_TRY_ASSIGN(std::uint64_t n, read_length(e, *length));
  if (n == 0) return Value::na();
  // The source is read for its side effects and errors only; its value does not enter the result.
  DURU_TRY_ASSIGN(double x, read_number(e, *source));
  (void)x;
  return Value::number(static_cast<double>(n));
}

// df(...): find_arg_defval; after(...): the positional argument after index 0, after0(...) with no index;
// tf(...): find_arg_timeframe; gaps(...): eval_gaps_argument; txt(...): eval_string_args of index 1.
Result<Value> defval_probe(Engine& e, const BuiltinCall& call) { return or_none(e, find_arg_defval(call.args)); }
Result<Value> after_probe(Engine& e, const BuiltinCall& call) {
  // The search starts behind index 0 and skips named arguments: after(1, y = 0, 2) finds the 2.
  return or_none(e, positional_arg_after(call.args, std::size_t{0}));
}
Result<Value> first_probe(Engine& e, const BuiltinCall& call) {
  // Without an index the search starts at the beginning, so the first positional argument is found
  // even behind a named one: after0(y = 0, 4) gives 4.
  return or_none(e, positional_arg_after(call.args, std::nullopt));
}
Result<Value> timeframe_probe(Engine& e, const BuiltinCall& call) {
  // Only an argument named timeframe counts; a positional "D" is not taken for one.
  return or_none(e, find_arg_timeframe(nullptr, call.args));
}
Result<Value> gaps_probe(Engine& e, const BuiltinCall& call) {
  // The flag is true only for the string "barmerge.gaps_on", given by name or as the fourth
  // positional argument. Another value, even the boolean true, or no argument gives false, but an
  // argument that fails to evaluate passes its error on.
  DURU_TRY_ASSIGN(bool on, eval_gaps_argument(e, call.args));
  return Value::boolean(on);
}
Result<Value> text_probe(Engine& e, const BuiltinCall& call) {
  // The name passed last is used in the messages, as in "str.test missing argument 1", where the
  // index counts from zero.
  DURU_TRY_ASSIGN(std::string text, eval_string_args(e, call.args, 1, "str.test"));
  return Value::string(text);
}

TEST(BuiltinCallTest, HelperFindersAndEvaluators) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  // A named defval wins over a positional argument, so df(1, defval = 2) gives 2, and without it
  // the first positional one is taken. In the txt rows numbers, booleans and na turn into text,
  // 2.50 losing its last zero, but a colour is refused.
  const Case cases[] = {
      {"df(1, defval = 2)", "Number(2.0)"},
      {"df(x = 3, 1)", "Number(1.0)"},
      {"df(x = 3)", "String(\"none\")"},
      {"after(1, y = 0, 2)", "Number(2.0)"},
      {"after(1)", "String(\"none\")"},
      {"after0(y = 0, 4)", "Number(4.0)"},
      {"tf(\"D\", timeframe = \"W\")", "String(\"W\")"},
      {"tf(\"D\")", "String(\"none\")"},
      {"gaps(1, 2, 3, \"barmerge.gaps_on\")", "Bool(true)"},
      {"gaps(gaps = \"barmerge.gaps_on\")", "Bool(true)"},
      {"gaps(gaps = \"barmerge.gaps_off\")", "Bool(false)"},
      {"gaps(gaps = true)", "Bool(false)"},
      {"gaps(1, 2, 3)", "Bool(false)"},
      {"gaps(gaps = undefined_f())", "error: test double has no function undefined_f"},
      {"txt(0, \"a\")", "String(\"a\")"},
      {"txt(0, 3)", "String(\"3\")"},
      {"txt(0, 2.50)", "String(\"2.5\")"},
      {"txt(0, 0.1)", "String(\"0.1\")"},
      {"txt(0, 1e21)", "String(\"1000000000000000000000\")"},
      {"txt(0, na)", "String(\"na\")"},
      {"txt(0, false)", "String(\"false\")"},
      {"txt(0, 1 / 0)", "String(\"inf\")"},
      {"txt(0, color.red)", "error: str.test expected a string argument"},
      {"txt(0)", "error: str.test missing argument 1"},
  };
  const std::vector<Route> routes = {{"df", defval_probe},      {"after", after_probe}, {"after0", first_probe},
                                     {"tf", timeframe_probe},   {"gaps", gaps_probe},   {"txt", text_probe}};
  for (const Case& c : cases) EXPECT_EQ(eval_routed(c.expression, routes), c.expected) << c.expression;
}

TEST(BuiltinCallTest, LengthRule) {
  struct Case {
    const char* length;
    const char* expected;
    // How often seq(), the source, must have run: 0 where the length comes out as zero or fails,
    // else 1.
    int source_evaluations;
  };
  // The length is cut toward zero, so 0.5 counts as 0 and 2.9 as 2. Negative numbers, na and NaN
  // also end as 0 and give Na. A boolean or a numeric string is converted first, while the
  // variable s holds text that is no number and fails.
  const Case cases[] = {
      {"0", "Na", 0},
      {"-3", "Na", 0},
      {"0.5", "Na", 0},
      {"na", "Na", 0},
      {"nan", "Na", 0},
      {"2.9", "Number(2.0)", 1},
      {"1", "Number(1.0)", 1},
      {"true", "Number(1.0)", 1},
      {"\"4\"", "Number(4.0)", 1},
      {"1e15", "Number(1000000000000000.0)", 1},
      {"1e300", "Number(1.8446744073709552e19)", 1},  // saturated at 2^64 - 1
      {"s", "error: failed to coerce string to number: invalid float literal", 0},
  };
  for (const Case& c : cases) {
    // A new harness for each row starts the count of seq() afresh.
    EvalHarness h(std::string("len(seq(), ") + c.length + ")", HarnessOptions{});
    ASSERT_TRUE(h.parsed()) << h.parse_error();
    testing::route(h.services(), {"len", length_probe});
    EXPECT_EQ(h.eval(), c.expected) << c.length;
    EXPECT_EQ(h.services().calls["seq"], c.source_evaluations) << c.length;
  }
  EXPECT_EQ(eval_routed("len(1)", {{"len", length_probe}}), "error: len() expects a length argument");
  // A named length does not fill a positional place, and the probe looks for the source first, so
  // the message is about the source.
  EXPECT_EQ(eval_routed("len(length = 3)", {{"len", length_probe}}), "error: len() expects a source argument");
}

TEST(BuiltinCallTest, SaturatingConversions) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  // The fraction is dropped, not rounded: 2.9 gives 2 and 0.999 gives 0.
  EXPECT_EQ(length_from_number(2.9), 2u);
  EXPECT_EQ(length_from_number(0.999), 0u);
  EXPECT_EQ(length_from_number(-inf), 0u);
  EXPECT_EQ(length_from_number(nan), 0u);
  EXPECT_EQ(length_from_number(inf), std::numeric_limits<std::uint64_t>::max());
  // This is 2^64, one more than the largest value of the type. Casting such a double would be
  // undefined in C++, so it has to be caught before the cast and set to the maximum.
  EXPECT_EQ(length_from_number(18446744073709551616.0), std::numeric_limits<std::uint64_t>::max());
  // Doubles just below 2^64 lie 2048 apart, so this is 2^64 - 2048. It still fits and must come
  // out exactly, which fixes the start of the saturated range at 2^64 itself.
  EXPECT_EQ(length_from_number(18446744073709549568.0), 18446744073709549568u);  // largest double below 2^64
  // The signed conversion also cuts toward zero, giving -2 and not -3. NaN becomes 0, and values
  // out of range stop at the nearer limit.
  EXPECT_EQ(saturating_to_i64(-2.7), -2);
  EXPECT_EQ(saturating_to_i64(nan), 0);
  EXPECT_EQ(saturating_to_i64(1e30), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(saturating_to_i64(-1e30), std::numeric_limits<std::int64_t>::min());
  // The value -2^63 is an exact double and also the smallest 64-bit integer, so the lower limit
  // itself is in range.
  EXPECT_EQ(saturating_to_i64(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
}

Result<Value> valuewhen_probe(Engine& e, const BuiltinCall& call) {
  // A binding error leaves the probe here, before any of the three arguments is evaluated.
  DURU_TRY_ASSIGN(ValuewhenArgs a, bind_valuewhen_args(call.args));
  return Value::tuple({or_none(e, a.condition), or_none(e, a.source), or_none(e, a.occurrence)});
}

TEST(BuiltinCallTest, ValuewhenBinding) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  // This binding is strict: an unknown name, a repeated argument or a positional argument behind a
  // named one is an error. An occurrence given both by position and by name is reported as a
  // duplicate, four positional arguments as a wrong count. Missing arguments are named in the
  // order condition, source, occurrence.
  const Case cases[] = {
      {"vw(1, 2, 3)", "Tuple([Number(1.0), Number(2.0), Number(3.0)])"},
      {"vw(occurrence = 3, source = 2, condition = 1)", "Tuple([Number(1.0), Number(2.0), Number(3.0)])"},
      {"vw(1, 2, occurrence = 3)", "Tuple([Number(1.0), Number(2.0), Number(3.0)])"},
      {"vw(1, 2, occurrence = 0, occurrence = 1)", "error: ta.valuewhen() duplicate occurrence argument"},
      {"vw(1, 2, 3, occurrence = 1)", "error: ta.valuewhen() duplicate occurrence argument"},
      {"vw(1, 2, 3, 4)", "error: ta.valuewhen() expects exactly three arguments"},
      {"vw(condition = 1, 2, 3)", "error: ta.valuewhen() positional argument follows a named argument"},
      {"vw(1, 2, offset = 3)", "error: ta.valuewhen() has no argument named offset"},
      {"vw()", "error: ta.valuewhen() expects a condition argument"},
      {"vw(1)", "error: ta.valuewhen() expects a source argument"},
      {"vw(source = 2, condition = 1)", "error: ta.valuewhen() expects an occurrence argument"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(eval_routed(c.expression, {{"vw", valuewhen_probe}}), c.expected) << c.expression;
}

// trail(...): the trailing arguments after the first positional one, as a tuple of texts "name=value".
Result<Value> trailing_probe(Engine& e, const BuiltinCall& call) {
  // The 1 is the number of positional arguments to leave out; they are skipped without being
  // evaluated, while named ones are looked at wherever they stand.
  DURU_TRY_ASSIGN(std::vector<TrailingArg> args, eval_trailing_args(e, call.args, 1));
  std::vector<Value> items;
  for (const TrailingArg& a : args) {
    // A positional argument has no name and gets no prefix, so the text shows which kind it was.
    std::string text = a.name ? std::string(*a.name) + "=" : std::string();
    DURU_TRY_ASSIGN(std::string v, value_to_string(a.value));
    items.push_back(Value::string(text + v));
  }
  return Value::tuple(std::move(items));
}

TEST(BuiltinCallTest, TrailingArguments) {
  const std::vector<Route> routes = {{"trail", trailing_probe}};
  // The first positional argument is skipped, and id and id1 are left out as well. What remains
  // keeps the order of the call, named and positional mixed: 2, x = 4, 6.
  EXPECT_EQ(eval_routed("trail(1, 2, id = 3, x = 4, id1 = 5, 6)", routes),
            "Tuple([String(\"2\"), String(\"x=4\"), String(\"6\")])");
  EXPECT_EQ(eval_routed("trail(void(), 2)", routes), "Tuple([String(\"2\")])");  // skipped, not evaluated
  // Void is refused once an argument is really evaluated, here a named one.
  EXPECT_EQ(eval_routed("trail(1, x = void())", routes), "error: cannot use void as a value");
}

// a has the past values 5, 6, 7 and the current value 1; close has 8 and an na, then the bar's 11.
void add_histories(Engine& e) {
  // Values are appended oldest first, and the current value is not part of the history. A window
  // therefore takes its last element from the running bar and the rest from here.
  for (double v : {5, 6, 7}) e.store.append_history(e.names.intern("a"), Value::number(v));
  e.store.append_history(kNameClose, Value::number(8));
  e.store.append_history(kNameClose, Value::na());
}

// Keeps three outcomes apart: an error, no window because there are too few values ("none"), and
// the values from oldest to newest. The cast to int only shortens the text, as the test data are
// whole numbers.
std::string window_text(const Result<std::optional<std::vector<double>>>& w) {
  if (!w) return "error: " + w.error().to_string();
  if (!*w) return "none";
  std::string out;
  for (double d : **w) out += (out.empty() ? "" : " ") + (std::isnan(d) ? std::string("NaN") : std::to_string(int(d)));
  return out;
}

TEST(BuiltinCallTest, Windows) {
  EvalHarness h("a", HarnessOptions{});
  ASSERT_TRUE(h.parsed());
  Engine& e = h.engine();
  add_histories(e);
  const Expression& a = h.expression();
  struct Case {
    std::uint64_t n;
    const char* expression_window;
    const char* close_window;
  };
  // A window of n needs n - 1 past values and the current one. The three past values of a allow up
  // to 4, the two of close up to 3. An na inside the window becomes NaN and does not shorten it,
  // and a length of 0 gives no window.
  const Case cases[] = {
      {0, "none", "none"},
      {1, "1", "11"},
      {3, "6 7 1", "8 NaN 11"},
      {4, "5 6 7 1", "none"},
      {5, "none", "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_text(collect_expression_window(e, a, c.n)), c.expression_window) << c.n;
    EXPECT_EQ(window_text(collect_named_series_window(e, kNameClose, c.n)), c.close_window) << c.n;
  }
  // A name without a history serves only a window of one.
  EXPECT_EQ(window_text(collect_named_series_window(e, e.names.intern("b"), 1)), "2");
  EXPECT_EQ(window_text(collect_named_series_window(e, e.names.intern("b"), 2)), "none");
  // One past value is enough for a window of two, so the text is reached and its conversion fails.
  // The result is an error, not "none".
  e.store.append_history(e.names.intern("s"), Value::string("x"));
  EXPECT_EQ(window_text(collect_named_series_window(e, e.names.intern("s"), 2)),
            "error: failed to coerce string to number: invalid float literal");
}

TEST(BuiltinCallTest, SourceHistoryOfExpressionsAndLocals) {
  EvalHarness h("a + b", HarnessOptions{});
  ASSERT_TRUE(h.parsed());
  Engine& e = h.engine();
  const Expression& sum = h.expression();
  e.node_flags[sum.id] = 1;  // recorded, as the argument of a builtin that reads its past is
  // The slot must exist before slot_histories is indexed by the node id below.
  e.store.ensure_slot(sum.id);
  e.store.slot_histories[sum.id].push_back(Value::number(30));
  e.store.slot_histories[sum.id].push_back(Value::number(31));
  auto with = eval_with_history(e, sum);
  ASSERT_TRUE(with);
  // Two recorded values and the current one, in that order: a + b is 1 + 2 = 3 on this bar and
  // stands last, behind 30 and 31.
  ASSERT_EQ(with->size(), 3u);
  EXPECT_EQ(debug_text((*with)[2]), "Number(3.0)");
  EXPECT_EQ(debug_text((*with)[0]), "Number(30.0)");

  // A plain name inside a user function reads the history of its scoped local.
  EvalHarness g("v", HarnessOptions{});
  Engine& f = g.engine();
  NameId v = f.names.intern("v");
  NameId scoped = f.names.intern("__user_call_7_v");
  f.store.append_history(v, Value::number(1));
  f.store.append_history(scoped, Value::number(2));
  // Without a call frame the name stands for itself, and its own single value is found.
  EXPECT_EQ(source_history(f, g.expression())->size(), 1u);
  CallFrame frame{&scope_record(f, 7), 7, 0};
  // The frame maps v to its scoped name, so while the frame is on the stack the lookup has to go
  // to the second history.
  frame.local_names().set(v, scoped);
  f.frames.push_back(frame);
  ASSERT_EQ(source_history(f, g.expression())->size(), 1u);
  // Both histories have length 1, so only the value tells them apart: 2 belongs to the scoped
  // local, 1 to the plain name.
  EXPECT_EQ(debug_text((*source_history(f, g.expression()))[0]), "Number(2.0)");

  // Long histories are cut to the kept depth: 500 at least, more when reserved for the name.
  f.frames.clear();
  for (int i = 0; i < 700; ++i) f.store.append_history(v, Value::number(i));
  EXPECT_EQ(source_history(f, g.expression())->size(), 500u);
  f.store.capacity_plan.history_capacity_by_name[v] = 600;
  // The 600 reserved for this name is more than 500 and sets the depth.
  EXPECT_EQ(source_history(f, g.expression())->size(), 600u);
  f.store.capacity_plan.default_history_capacity = 1000;
  // A default depth of 1000 exceeds both the reserved 600 and the stored count, so all 701 values
  // come back.
  EXPECT_EQ(source_history(f, g.expression())->size(), 701u);
}

TEST(BuiltinCallTest, TrueRange) {
  // The harness bar has high 12 and low 9.
  struct Case {
    const char* previous_close;  // nullptr: no history of close
    double expected;
  };
  // The result is the largest of high - low, |high - previous close| and |low - previous close|.
  // With 12 and 9, a previous close of 10 gives max(3, 2, 1) = 3, 20 gives |9 - 20| = 11 and 2
  // gives |12 - 2| = 10. Without a usable previous close, whether missing, na or NaN, high - low
  // remains.
  const Case cases[] = {
      {nullptr, 3}, {"na", 3}, {"nan", 3}, {"10", 3}, {"20", 11}, {"2", 10},
  };
  for (const Case& c : cases) {
    EvalHarness h("0", HarnessOptions{});
    Engine& e = h.engine();
    if (c.previous_close) {
      std::string pc = c.previous_close;
      // An na and a number that is NaN are different values in the store, so both are tried.
      e.store.append_history(kNameClose, pc == "na"    ? Value::na()
                                         : pc == "nan" ? Value::number(std::nan(""))
                                                       : Value::number(std::stod(pc)));
    }
    auto tr = current_true_range(e);
    ASSERT_TRUE(tr);
    EXPECT_EQ(*tr, c.expected) << (c.previous_close ? c.previous_close : "none");
  }
  // High na with a previous close: |low - previous close|.
  EvalHarness h("0", HarnessOptions{});
  Engine& e = h.engine();
  e.store.variables.set(kNameHigh, Value::na());
  e.store.append_history(kNameClose, Value::number(5));
  auto tr = current_true_range(e);
  ASSERT_TRUE(tr);
  // Both terms that use the high drop out, which leaves |9 - 5| = 4.
  EXPECT_EQ(*tr, 4);
}

TEST(BuiltinCallTest, NumberListCoercion) {
  // The list keeps its length and order: na becomes NaN in its place instead of being dropped, and
  // true becomes 1.
  auto ok = values_to_f64_vec(std::vector<Value>{Value::number(1), Value::na(), Value::boolean(true)});
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[0], 1);
  EXPECT_TRUE(std::isnan((*ok)[1]));
  EXPECT_EQ((*ok)[2], 1);
  // Two elements cannot be converted, and the first one decides the message: it is about the
  // string, not about the void value behind it.
  auto bad = values_to_f64_vec(std::vector<Value>{Value::number(1), Value::string("x"), Value::void_value()});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "failed to coerce string to number: invalid float literal");
}

}  // namespace
}  // namespace duru

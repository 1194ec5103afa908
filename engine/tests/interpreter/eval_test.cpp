// The expression evaluator and the operators, as tables of (expression, version, expected debug text or
// error).
#include <gtest/gtest.h>

#include "syntax/expression_parser.hpp"
#include "values/array_value.hpp"
#include "interpreter/evaluator.hpp"
#include "interpreter/operators.hpp"
#include "values/value_text.hpp"
#include "eval_harness.hpp"

namespace duru {
namespace {

using testing::eval_text;
using testing::EvalHarness;
using testing::HarnessOptions;

// Checks the evaluator mostly through tables: each row is evaluated in a harness of its own and
// its debug text or error text is compared with the expected one. Tests that need more than text,
// such as how often a function ran or which qualifier was asked for, build the harness themselves
// and look at its services. The last group calls the operators directly with ready values, or with
// nodes parsed after the engine was built, to separate the rules of the operators from those of
// the evaluator. Many rows come in pairs that differ only in version, and both halves are needed
// to pin the rule.
struct Case {
  const char* expression;
  unsigned version;  // 0: no version annotation
  const char* expected;
};

// A failed row does not stop the loop, so one run shows all the wrong rows. The new harness behind
// each eval_text call keeps counters and variables from passing between rows.
void run_table(const Case* cases, std::size_t n, bool integer_division = false) {
  for (std::size_t i = 0; i < n; ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(eval_text(c.expression, c.version, integer_division), c.expected)
        << c.expression << " (version " << c.version << ")";
  }
}

// Variables of the harness: a = 1, b = 2 (int); s = "ab", empty = "" (string); ns, nf, nb: na typed string,
// float and bool; nan: a NaN float; bt = true; arr1, arr2: equal arrays in different storage; pt: Point{x:
// 3}. The bar: open 10, high 12, low 9, close 11, volume 1000.
TEST(EvalTest, LiteralsNamesAndStructure) {
  // The averages follow from the bar: hl2 is (12 + 9) / 2 = 10.5, hlc3 is 32 / 3, ohlc4 is 42 / 4
  // and hlcc4, which takes the close twice, is 43 / 4 = 10.75. A missing field or an unknown
  // dotted name gives na, but asking a number returned by a call for a field is an error. Void is
  // refused as a tuple element and as the base of an index.
  const Case cases[] = {
      {"42", 5, "Number(42.0)"},
      {"\"txt\"", 5, "String(\"txt\")"},
      {"#ff000080", 5, "Color(ColorValue { rgb: #FF0000, opacity: HexByte(128) })"},
      {"#00ff00", 5, "Color(ColorValue { rgb: #00FF00, opacity: HexByte(255) })"},
      {"\"#ff000080\"", 5, "String(\"#ff000080\")"},
      {"true", 5, "Bool(true)"},
      {"na", 5, "Na"},
      {"[1, a, [s]]", 5, "Tuple([Number(1.0), Number(1.0), Tuple([String(\"ab\")])])"},
      {"[1, void()]", 5, "error: cannot use void as a value"},
      {"close", 5, "Number(11.0)"},
      {"undeclared", 5, "Na"},
      {"hl2", 5, "Number(10.5)"},
      {"hlc3", 5, "Number(10.666666666666666)"},
      {"ohlc4", 5, "Number(10.5)"},
      {"hlcc4", 5, "Number(10.75)"},
      {"tr", 5, "Na"},
      {"tickerid", 5, "Na"},
      {"pt.x", 5, "Number(3.0)"},
      {"pt.y", 5, "Na"},
      {"pt.y.z", 5, "Na"},
      {"a.b", 5, "Na"},
      {"point(5).x", 5, "Number(5.0)"},
      {"point(5).y", 5, "Na"},
      {"f().x", 5, "error: field access requires an object: x"},
      {"not na", 5, "Bool(true)"},
      {"not 0", 5, "Bool(true)"},
      {"-na", 5, "Number(NaN)"},
      {"-\"5\"", 5, "Number(-5.0)"},
      {"-s", 5, "error: failed to coerce string to number: invalid float literal"},
      {"not arr1", 5, "error: cannot coerce array to bool"},
      {"a ? 1 : 2", 5, "Number(1.0)"},
      {"na ? 1 : 2", 5, "Number(2.0)"},
      {"nan ? 1 : 2", 5, "Number(2.0)"},
      {"s ? 1 : 2", 5, "Number(1.0)"},
      {"arr1 ? 1 : 2", 5, "error: cannot coerce array to bool"},
      {"void()[1]", 5, "error: cannot use void as a value"},
  };
  run_table(cases, std::size(cases));
}

TEST(EvalTest, DottedNames) {
  // Unknown names do not all end alike: an unknown color or currency member becomes its own full
  // name as text, and case counts, while an unknown display member is an error. The version
  // changes both values and existence: math.pi is na below version 4, color.red has another rgb in
  // version 6, and display.duru_screener is accepted in version 6 but not in 5.
  const Case cases[] = {
      {"math.pi", 0, "Na"},
      {"math.pi", 3, "Na"},
      {"math.pi", 4, "Number(3.141592653589793)"},
      {"math.e", 6, "Number(2.718281828459045)"},
      {"math.phi", 5, "Number(1.618033988749895)"},
      {"math.rphi", 5, "Number(0.6180339887498948)"},
      {"color.red", 5, "Color(ColorValue { rgb: #FF5252, opacity: HexByte(255) })"},
      {"color.red", 6, "Color(ColorValue { rgb: #F23645, opacity: HexByte(255) })"},
      {"color.teal", 0, "Color(ColorValue { rgb: #00897B, opacity: HexByte(255) })"},
      {"color.nosuchcolour", 5, "String(\"color.nosuchcolour\")"},
      {"currency.USD", 5, "String(\"USD\")"},
      {"currency.usd", 5, "String(\"currency.usd\")"},
      {"strategy.long", 5, "Direction(Long)"},
      {"strategy.short", 5, "Direction(Short)"},
      {"strategy.fixed", 5, "String(\"strategy.fixed\")"},
      {"strategy.percent_of_equity", 5, "String(\"strategy.percent_of_equity\")"},
      {"strategy.direction.long", 5, "String(\"strategy.direction.long\")"},
      {"strategy.commission.percent", 5, "String(\"strategy.commission.percent\")"},
      {"strategy.oca.cancel", 5, "String(\"strategy.oca.cancel\")"},
      {"shape.circle", 5, "String(\"shape.circle\")"},
      {"strategy.equity", 5, "Na"},
      {"barstate.isnew", 5, "Bool(true)"},
      {"timeframe.period", 5, "String(\"1\")"},
      {"chart.is_standard", 5, "Bool(true)"},
      {"chart.bg_color", 5, "Na"},
      {"syminfo.mintick", 5, "Na"},
      {"display.all", 5, "DisplayOptions(15)"},
      {"display.all", 6, "DisplayOptions(63)"},
      {"display.duru_screener", 6, "DisplayOptions(16)"},
      {"display.duru_screener", 5, "error: unknown or unsupported display option: display.duru_screener"},
      {"display.pane.x", 6, "error: unknown or unsupported display option: display.pane.x"},
      {"display", 6, "Na"},
  };
  run_table(cases, std::size(cases));
}

TEST(EvalTest, ArithmeticConcatenationAndNa) {
  // The remainder takes the sign of the left operand, so -7 % 2 is -1 and -4 % 2 is -0.0.
  // 9007199254740993 is 2^53 + 1, which a double rounds to ...992, hence a remainder of 2. The na
  // value and a NaN number stay apart: 1 + na is Na, but nan + 1 is Number(NaN). Display options
  // combine as sets of bits: pane is 1, so adding it to 15 leaves 15 rather than 16, and taking it
  // away leaves 14.
  const Case cases[] = {
      {"1 + 2 * 3", 5, "Number(7.0)"},
      {"7 / 2", 5, "Number(3.5)"},
      {"1 / 0", 5, "Number(inf)"},
      {"0 / 0", 5, "Number(NaN)"},
      {"7 % -2", 5, "Number(1.0)"},
      {"-7 % 2", 5, "Number(-1.0)"},
      {"5 % 0", 5, "Number(NaN)"},
      {"-4 % 2", 5, "Number(-0.0)"},
      {"4 % -2", 5, "Number(0.0)"},
      {"7.5 % 2", 5, "Number(1.5)"},
      {"9007199254740993 % 10", 5, "Number(2.0)"},
      {"-1e300 % 7", 5, "Number(-1.0)"},
      {"5 % (1 / 0)", 5, "Number(5.0)"},
      {"1 + na", 5, "Na"},
      {"na * 2", 6, "Na"},
      {"nan + 1", 5, "Number(NaN)"},
      {"\"a\" + 1", 5, "String(\"a1\")"},
      {"\"a\" + na", 5, "String(\"a\")"},
      {"na + \"a\"", 5, "String(\"a\")"},
      {"s + 0.5", 5, "String(\"ab0.5\")"},
      {"s + arr1", 5, "String(\"ab[1, 2]\")"},
      {"s + bt", 5, "String(\"abtrue\")"},
      {"s + display.all", 5,
       "error: display options cannot be combined with strings, numbers, booleans, or missing values"},
      {"s + color.red", 5, "error: color string conversion requires independent platform support"},
      {"\"5\" * 2", 5, "Number(10.0)"},
      {"\"5\" - \"x\"", 5, "error: failed to coerce string to number: invalid float literal"},
      {"arr1 + 1", 5, "error: cannot coerce array to number"},
      {"bt + 1", 5, "Number(2.0)"},
      {"1 + void()", 5, "error: cannot use void as a value"},
      {"void() + 1", 5, "error: cannot use void as a value"},
      {"display.pane + display.all", 5, "DisplayOptions(15)"},
      {"display.all - display.pane", 5, "DisplayOptions(14)"},
      {"display.all - display.pane", 6, "DisplayOptions(62)"},
      {"display.pane * display.pane", 5,
       "error: only addition, subtraction, equality and inequality are supported for display options"},
      {"display.pane + 1", 6,
       "error: display options cannot be combined with strings, numbers, booleans, or missing values"},
      {"display.pane == display.pane", 6, "Bool(true)"},
  };
  run_table(cases, std::size(cases));
}

TEST(EvalTest, IntegerDivisionOnlyWhereMarked) {
  // Marked division drops the fraction toward zero, so -7 / 2 is -3 and not -4. Division by zero
  // still gives infinity or NaN. In the last row the offset becomes 3, further back than the
  // single bar reaches.
  const Case marked[] = {
      {"7 / 2", 5, "Number(3.0)"}, {"-7 / 2", 5, "Number(-3.0)"}, {"1 / 0", 5, "Number(inf)"},
      {"0 / 0", 5, "Number(NaN)"}, {"close[7 / 2]", 5, "Na"},
  };
  run_table(marked, std::size(marked), true);
  // The same text and version without the mark keeps its fraction, so the mark alone decides.
  EXPECT_EQ(eval_text("7 / 2", 5, false), "Number(3.5)");
}

TEST(EvalTest, Comparisons) {
  // Numbers compare with a tolerance: a difference of 1e-11 counts as equal, one of 1e-9 does not.
  // Ordering turns text into numbers, so "10" > 9 holds and "x" < "y" fails, while equality does
  // not convert and 1 == "1" is false. In version 5, 1 != na is false although nan != 1 is true,
  // so na and NaN must not be merged.
  const Case cases[] = {
      {"0.1 + 0.2 == 0.3", 5, "Bool(true)"},
      {"1 >= 1 + 1e-11", 5, "Bool(true)"},
      {"1 < 1 + 1e-11", 5, "Bool(false)"},
      {"1 < 1 + 1e-9", 5, "Bool(true)"},
      {"na == na", 5, "Bool(false)"},
      {"1 != na", 5, "Bool(false)"},
      {"na > 1", 5, "Bool(false)"},
      {"na > 1", 4, "Bool(false)"},
      {"nan == nan", 5, "Bool(false)"},
      {"nan != 1", 5, "Bool(true)"},
      {"1 == \"1\"", 5, "Bool(false)"},
      {"s == \"ab\"", 5, "Bool(true)"},
      {"\"10\" > 9", 5, "Bool(true)"},
      {"\"x\" < \"y\"", 5, "error: failed to coerce string to number: invalid float literal"},
      {"arr1 < 1", 5, "error: cannot coerce array to number"},
      {"arr1 == arr2", 5, "Bool(true)"},
      {"arr1 != arr2", 5, "Bool(false)"},
      // Bool against number by version; the expression id is the comparison node's.
      {"true == 1", 6,
       "error: Duru v6 type error: cannot compare bool and numeric operands using == or != (expression 3)"},
      {"true == 1", 5, "Bool(true)"},
      {"true != 1", 5, "Bool(false)"},
      {"true == 1", 4, "Bool(true)"},
      {"true == 1", 3, "Bool(false)"},
      {"bt == nan", 5, "Na"},
      {"bt == nan", 6,
       "error: Duru v6 type error: cannot compare bool and numeric operands using == or != (expression 3)"},
      {"bt == nf", 6,
       "error: Duru v6 type error: cannot compare bool and numeric operands using == or != (expression 3)"},
      {"bt == nf", 5, "Na"},
      {"nb != a", 4, "Na"},
      {"bt == nf", 3, "Bool(false)"},
      // Version 4: comparisons of numeric targets with na give na.
      {"a > nf", 4, "Na"},
      {"a > nf", 5, "Bool(false)"},
      {"a == nan", 4, "Na"},
      {"nf <= a", 4, "Na"},
      {"s == nf", 4, "Bool(false)"},
      // Versions 5 and 6: na is the empty text between string-typed operands.
      {"ns == empty", 5, "Bool(true)"},
      {"ns != empty", 6, "Bool(false)"},
      {"ns == ns", 6, "Bool(true)"},
      {"ns == s", 5, "Bool(false)"},
      {"ns != s", 5, "Bool(true)"},
      {"empty == ns", 5, "Bool(true)"},
      {"ns == empty", 4, "Bool(false)"},
      {"ns == na", 5, "Bool(false)"},
  };
  run_table(cases, std::size(cases));
}

TEST(EvalTest, VersionFourConstComparisonUsesTheWrittenQualifier) {
  EvalHarness h("true == 1", HarnessOptions{4});
  // The harness answers Series by default, and with that the version 4 row of the table above
  // gives true for true == 1. With Const the bool and the number count as different, so == gives
  // false and != gives true.
  h.services().qualifier = Qualifier::Const;
  EXPECT_EQ(h.eval(), "Bool(false)");
  EvalHarness ne("true != 1", HarnessOptions{4});
  ne.services().qualifier = Qualifier::Const;
  EXPECT_EQ(ne.eval(), "Bool(true)");
  EvalHarness failing("true == 1", HarnessOptions{4});
  // The error must come out unchanged instead of falling back to one of the two qualifier rules.
  failing.services().qualifier_error = "Duru qualifier overload analysis failed";
  EXPECT_EQ(failing.eval(), "error: Duru qualifier overload analysis failed");
}

TEST(EvalTest, AndOr) {
  // na counts as false and the result is a plain bool. From version 6 a deciding left side skips
  // the right one, so true or void() is true there and an error in version 5. In version 5 the
  // right side does run, yet it is not turned into a bool once the left has decided: false and
  // arr1 is false, while true and arr1 fails.
  const Case cases[] = {
      {"na and true", 5, "Bool(false)"},
      {"na or true", 5, "Bool(true)"},
      {"na or na", 5, "Bool(false)"},
      {"true and na", 6, "Bool(false)"},
      {"false or na", 6, "Bool(false)"},
      {"1 and s", 5, "Bool(true)"},
      {"true and arr1", 6, "error: cannot coerce array to bool"},
      {"false and arr1", 6, "Bool(false)"},
      {"false and arr1", 5, "Bool(false)"},
      {"true and arr1", 5, "error: cannot coerce array to bool"},
      {"true or void()", 6, "Bool(true)"},
      {"true or void()", 5, "error: cannot use void as a value"},
      {"void() and true", 6, "error: cannot use void as a value"},
  };
  run_table(cases, std::size(cases));

  struct CallCase {
    const char* expression;
    unsigned version;
    int calls_of_f;
  };
  // The results alone could not show whether the right side ran, so these rows count calls. With
  // no version annotation the right side runs, as in version 5.
  const CallCase call_cases[] = {
      {"false and f()", 6, 0}, {"true or f()", 6, 0},  {"false and f()", 5, 1}, {"true or f()", 5, 1},
      {"true and f()", 6, 1},  {"false or f()", 6, 1}, {"false and f()", 0, 1},
  };
  for (const CallCase& c : call_cases) {
    EvalHarness h(c.expression, HarnessOptions{c.version});
    h.eval();
    // Indexing the map adds a zero for a name that was never called, so rows expecting 0 need no
    // special case.
    EXPECT_EQ(h.services().calls["f"], c.calls_of_f) << c.expression << " v" << c.version;
  }
}

TEST(EvalTest, OnlyTheChosenBranchRuns) {
  EvalHarness h("a > 0 ? f() : t()", HarnessOptions{5});
  EXPECT_EQ(h.eval(), "Number(1.0)");
  EXPECT_EQ(h.services().calls["f"], 1);
  // Uses count so that the lookup itself does not create an entry for t.
  EXPECT_EQ(h.services().calls.count("t"), 0u);
}

TEST(EvalTest, TextLengthLimitByVersion) {
  EXPECT_EQ(eval_text("text(4097)", 5), "error: String is too long 4097, max allowed length is 4096.");
  // Neither operand is over the limit; the joined text of 4096 + 1 units is. The unversioned
  // script has the limit of version 5.
  EXPECT_EQ(eval_text("text(4096) + \"b\"", 0),
            "error: String is too long 4097, max allowed length is 4096.");
  EXPECT_EQ(eval_text("text(40961)", 6), "error: String is too long 40961, max allowed length is 40960.");
  EvalHarness ok("text(4097)", HarnessOptions{6});
  // Calls the evaluator directly to read the length of the text, without its debug form.
  auto r = eval_expression(ok.engine(), ok.expression());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->as_text().size(), 4097u);
  // 2048 characters outside the basic plane count 4096 units: within the version-5 limit.
  std::string wide;
  // Each character is four bytes but two units, so the text is 8192 bytes and 2048 * 2 = 4096
  // units. Counting bytes would reject it.
  for (int i = 0; i < 2048; ++i) wide += "\xF0\x9F\x98\x80";
  EvalHarness plane("\"" + wide + "\"", HarnessOptions{5});
  EXPECT_TRUE(eval_expression(plane.engine(), plane.expression()).ok());
  // One more letter makes 4097 units. Counting characters would give 2049 and let it pass, so the
  // two cases together fix the unit of the limit.
  EvalHarness over("\"" + wide + "a\"", HarnessOptions{5});
  EXPECT_EQ(over.eval(), "error: String is too long 4097, max allowed length is 4096.");
}

TEST(EvalTest, BlockValueIsTheLastValueLeft) {
  // The harness's statement double: an expression statement leaves its value, an assignment leaves nothing.
  EvalHarness h("0", HarnessOptions{5});
  Engine& e = h.engine();
  Block block;
  // The nodes are built by hand with ids far above those of the one-literal program, so they
  // cannot be taken for its nodes.
  block.statements.push_back(Statement{ExprStmt{Expression{NumberLiteral{7}, 900}}});
  Assign assign;
  assign.target.segments = {"y"};
  assign.value = Expression{NumberLiteral{8}, 901};
  // The assignment comes last and leaves no value, so the block must still give the 7 of the
  // statement before it.
  block.statements.push_back(Statement{std::move(assign)});
  Expression x{std::move(block), 902};
  auto r = eval_expression(e, x);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(debug_text(*r), "Number(7.0)");
  // With no statement to leave a value, the block gives na.
  Expression empty{Block{}, 903};
  EXPECT_EQ(debug_text(*eval_expression(e, empty)), "Na");
}

// Writes values and errors in the same form as EvalHarness::eval, for results that do not come
// from the harness's own expression.
std::string shown(const Result<Value>& r) {
  return r ? debug_text(*r) : "error: " + r.error().to_string();
}

TEST(OperatorValuesTest, BinaryOpValuesHasNoVersionRules) {
  struct Case {
    BinaryOp op;
    Value left, right;
    const char* expected;
  };
  // The function gets just an operator and two values, so rules that need a version or a static
  // type cannot apply. Text plus na is Na here, whereas the evaluator gives "a", and true == 1 is
  // false, whereas version 5 gives true. And and Or still leave the right value alone once the
  // left decides, which is why true or an array passes but an array on the left fails.
  const Case cases[] = {
      {BinaryOp::Add, Value::string("a"), Value::na(), "Na"},
      {BinaryOp::Add, Value::string("a"), Value::number(1), "String(\"a1\")"},
      {BinaryOp::Div, Value::number(7), Value::number(2), "Number(3.5)"},
      {BinaryOp::Eq, Value::na(), Value::na(), "Bool(false)"},
      {BinaryOp::Eq, Value::boolean(true), Value::number(1), "Bool(false)"},
      {BinaryOp::Lt, Value::number(1), Value::number(1 + 1e-11), "Bool(false)"},
      {BinaryOp::And, Value::na(), Value::boolean(true), "Bool(false)"},
      {BinaryOp::And, Value::boolean(true), Value::na(), "Bool(false)"},
      {BinaryOp::Or, Value::na(), Value::boolean(true), "Bool(true)"},
      {BinaryOp::Or, Value::na(), Value::na(), "Bool(false)"},
      {BinaryOp::Or, Value::boolean(false), Value::number(2), "Bool(true)"},
      {BinaryOp::Or, Value::boolean(true), make_array_value({}), "Bool(true)"},
      {BinaryOp::And, make_array_value({}), Value::boolean(true), "error: cannot coerce array to bool"},
      {BinaryOp::Add, Value::display_options(1), Value::display_options(4), "DisplayOptions(5)"},
      {BinaryOp::Or, Value::display_options(1), Value::boolean(true),
       "error: display options cannot be combined with strings, numbers, booleans, or missing values"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shown(binary_op_values(c.op, c.left, c.right)), c.expected)
        << debug_text(c.left) << " " << debug_text(c.right);
}

TEST(OperatorValuesTest, EvalComparisonKeepsTheBoolNumberAndDivisionRules) {
  // The second option marks the division in a / b, so its node id carries the integer rule into
  // the direct calls below.
  EvalHarness h("a / b", HarnessOptions{6, true});
  Engine& e = h.engine();
  const Expression& div = h.expression();
  const auto& bin = div.as<Binary>();
  // The values passed in are used, not those of a and b: 7 and 2 give 3, where evaluating the
  // expression itself would divide 1 by 2.
  EXPECT_EQ(shown(eval_comparison(e, div.id, BinaryOp::Div, *bin.left, *bin.right, Value::number(7),
                                  Value::number(2))),
            "Number(3.0)");
  // na comes before the integer rule: a marked division with a missing operand stays Na.
  EXPECT_EQ(
      shown(eval_comparison(e, div.id, BinaryOp::Div, *bin.left, *bin.right, Value::na(), Value::number(2))),
      "Na");
  // The operator passed in decides, not the one in the node, so a division node can serve for an
  // equality. The error names the id given in the call.
  EXPECT_EQ(
      shown(eval_comparison(e, div.id, BinaryOp::Eq, *bin.left, *bin.right, Value::boolean(true),
                            Value::number(1))),
      "error: Duru v6 type error: cannot compare bool and numeric operands using == or != (expression 3)");
  // A default-built Value is void and is refused before any comparison.
  EXPECT_EQ(shown(eval_comparison(e, div.id, BinaryOp::Eq, *bin.left, *bin.right, Value(), Value::number(1))),
            "error: cannot use void as a value");
  // Ordering turns the text "3" into a number here too, so 3 > 2 holds.
  EXPECT_EQ(shown(eval_comparison(e, div.id, BinaryOp::Gt, *bin.left, *bin.right, Value::string("3"),
                                  Value::number(2))),
            "Bool(true)");
}

TEST(OperatorValuesTest, AndOrOutsideTheProgramFollowTheVersion) {
  // Nodes built after the engine (ids beyond its tables) still short-circuit from version 6.
  for (unsigned version : {5u, 6u}) {
    EvalHarness h("0", HarnessOptions{version});
    ParseContext ctx;
    // Numbering goes on from the engine's last id, so the new nodes have no entry in tables sized
    // for its program.
    ctx.next_expr_id = h.engine().program.next_expr_id;
    auto x = parse_expression(ctx, "false and f()");
    ASSERT_TRUE(x.ok());
    EXPECT_EQ(shown(eval_expression(h.engine(), *x)), "Bool(false)");
    // Both versions give false above, so the call count is what shows whether f() was skipped.
    EXPECT_EQ(h.services().calls["f"], version == 6 ? 0 : 1);
  }
}

}  // namespace
}  // namespace duru

// The math builtins: values, na forms, argument order and their messages, and the rounding functions.
#include "builtins/math/math_builtins.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "../builtin_harness.hpp"
#include "builtins/math/rounding.hpp"

namespace duru {
namespace {

using testing::Route;

// Each one-argument function goes through the same handler, so the route itself has to say which
// function is meant. The script calls `name`, while `math_name` is the spelling the messages use:
// `sqrt(x = 4)` is reported as `math.sqrt() expects one argument`.
Route unary(const char* name, const char* math_name) {
  return Route{name, builtin_math_unary, 0, math_name};
}

// The number in the third field tells two routes with the same handler apart: with
// `builtin_math_max_min`, 1 selects the maximum and 0 the minimum. `math.avg` and `avg` have
// different handlers on purpose. The first averages its whole positional list, so 1, 2, 6 gives
// 3.0; the second takes only the first two, so 1, 2, 3 gives 1.5.
std::vector<Route> routes() {
  return {
      unary("math.sqrt", "math.sqrt"),
      unary("sqrt", "math.sqrt"),
      unary("math.sign", "math.sign"),
      unary("math.todegrees", "math.todegrees"),
      unary("math.toradians", "math.toradians"),
      unary("math.log", "math.log"),
      unary("log10", "math.log10"),
      unary("math.acos", "math.acos"),
      unary("math.floor", "math.floor"),
      unary("math.ceil", "math.ceil"),
      {"math.abs", builtin_math_abs},
      {"math.pow", builtin_math_pow},
      {"pow", builtin_math_pow},
      {"math.max", builtin_math_max_min, 1},
      {"max", builtin_math_max_min, 1},
      {"math.min", builtin_math_max_min, 0},
      {"math.avg", builtin_math_avg},
      {"avg", builtin_avg},
      {"math.round", builtin_math_round},
      {"math.round_to_mintick", builtin_math_round_to_mintick},
  };
}

// Results are compared as debug text, so a row pins the variant and the sign of zero as well as
// the number: `Na`, `Number(NaN)`, `Number(0.0)` and `Number(-0.0)` are four different outcomes.
TEST(MathBuiltins, Table) {
  struct Case {
    // Names such as `s`, `bt`, `a`, `f()` and `void()` are not defined in this table; they come
    // from the harness, so a change there can alter the expected texts here.
    const char* expression;
    const char* expected;
  };
  // On a tie between zeros the later argument wins, which is why max of 0.0 and -0.0 is -0.0. A
  // named argument to `math.avg` is left out of both sum and count: 1, `x = f()`, 3 gives 4 / 2 =
  // 2.0. The double for 1.005 lies just below that decimal, so rounding its binary value would
  // give 1.0; working on the printed digits gives 1.01. A precision of 2.9 is cut to 2. In
  // `math.round(number = 1.26, 1)` the positional 1 is not taken as the precision, which would
  // have given 1.3.
  const Case cases[] = {
      // One-argument functions: a na argument gives the Na variant, a NaN the function makes stays a Number.
      {"math.sqrt(4)", "Number(2.0)"},
      {"math.sqrt(-1)", "Number(NaN)"},
      {"math.sqrt(na)", "Na"},
      {"math.sqrt(nan)", "Na"},
      {"math.log(0)", "Number(-inf)"},
      {"math.log(-1)", "Number(NaN)"},
      {"log10(1000)", "Number(3.0)"},
      {"math.acos(2)", "Number(NaN)"},
      {"math.floor(-1.5)", "Number(-2.0)"},
      {"math.ceil(1.2)", "Number(2.0)"},
      {"math.sign(-0.0)", "Number(0.0)"},
      {"math.sign(-3)", "Number(-1.0)"},
      {"math.sign(na)", "Na"},
      {"math.todegrees(3.141592653589793)", "Number(180.0)"},
      {"math.toradians(180)", "Number(3.141592653589793)"},
      {"math.sqrt(s)", "error: failed to coerce string to number: invalid float literal"},
      {"sqrt(x = 4)", "error: math.sqrt() expects one argument"},
      {"math.sqrt()", "error: math.sqrt() expects one argument"},
      // abs and pow keep a NaN in the Number.
      {"math.abs(-0.0)", "Number(0.0)"},
      {"math.abs(na)", "Number(NaN)"},
      {"math.abs()", "error: math.abs() expects one argument"},
      {"math.pow(2, 10)", "Number(1024.0)"},
      {"math.pow(na, 2)", "Number(NaN)"},
      {"math.pow(na, 0)", "Number(1.0)"},
      {"math.pow()", "error: pow() expects a base argument"},
      {"pow(2)", "error: pow() expects an exponent argument"},
      // max and min: every argument counts, na anywhere gives Na, errors after a na are still reported.
      {"math.max(1, 3, 2)", "Number(3.0)"},
      {"math.min(2, 1, 3)", "Number(1.0)"},
      {"math.max(1, na, 3)", "Na"},
      {"math.max(1, nan)", "Na"},
      {"math.max(na, void())", "error: cannot use void as a number"},
      {"math.max(bt, 0.5)", "Number(1.0)"},
      {"math.min(2, 1, \"0.5\")", "Number(0.5)"},
      {"math.max(0.0, -0.0)", "Number(-0.0)"},
      {"math.min(-0.0, 0.0)", "Number(0.0)"},
      {"max(a, y = b)", "Number(2.0)"},
      {"math.max(1)", "error: math.min/max() expects at least two arguments"},
      {"math.min()", "error: math.min/max() expects at least two arguments"},
      // Means.
      {"math.avg(1, 2, 6)", "Number(3.0)"},
      {"math.avg()", "Na"},
      {"math.avg(1, 2, na, f())", "Na"},
      {"math.avg(1, x = f(), 3)", "Number(2.0)"},
      {"avg(1, 2, 3)", "Number(1.5)"},
      {"avg(1)", "error: avg() expects at least two arguments"},
      // Rounding on the printed digits, halves away from zero.
      {"math.round(2.5)", "Number(3.0)"},
      {"math.round(-2.5)", "Number(-3.0)"},
      {"math.round(1.005, 2)", "Number(1.01)"},
      {"math.round(2.675, 2)", "Number(2.68)"},
      {"math.round(0.125, 2)", "Number(0.13)"},
      {"math.round(1.0049999, 2)", "Number(1.0)"},
      {"math.round(-1.005, 2)", "Number(-1.01)"},
      {"math.round(9.995, 2)", "Number(10.0)"},
      {"math.round(0.004, 2)", "Number(0.0)"},
      {"math.round(0.005, 2)", "Number(0.01)"},
      {"math.round(1.23456, 2.9)", "Number(1.23)"},
      {"math.round(1e300, 100)", "Number(1e300)"},
      {"math.round(na)", "Na"},
      {"math.round(1.5, na)", "Na"},
      {"math.round(s, na)", "error: failed to coerce string to number: invalid float literal"},
      {"math.round(1.5, -1)", "error: math.round() precision must be between 0 and 100"},
      {"math.round(1.5, 101)", "error: math.round() precision must be between 0 and 100"},
      {"math.round(number = 1.26, 1)", "Number(1.0)"},
      {"math.round(number = 1.26, precision = 1)", "Number(1.3)"},
      {"math.round(precision = 1)", "error: math.round() expects at least one argument"},
      // The tick of the harness's symbol (none: 0.01).
      {"math.round_to_mintick(1.234567)", "Number(1.23)"},
      {"math.round_to_mintick(1.005)", "Number(1.01)"},
      {"math.round_to_mintick(-1.005)", "Number(-1.01)"},
      {"math.round_to_mintick(na)", "Na"},
      {"math.round_to_mintick()", "error: math.round_to_mintick() expects one argument"},
  };
  const std::vector<Route> r = routes();
  // The expression is streamed into the failure message because the rows share one assertion;
  // `EXPECT_EQ` also lets the loop go on after a mismatch, so one run shows each failing row.
  for (const Case& c : cases) EXPECT_EQ(testing::eval_routed(c.expression, r), c.expected) << c.expression;
}

// The step is passed in directly here, which allows steps that `math.round_to_mintick` cannot be
// given from the script text, since that builtin takes its tick from the symbol.
TEST(MathBuiltins, RoundToStep) {
  // Comparing text also makes NaN testable, because a NaN does not compare equal to itself.
  auto text = [](const Value& v) { return debug_text(v); };
  // The result is a whole number of steps multiplied by the step, with no clean-up of the digits:
  // 0.3 is three steps, and 3 * 0.1 in doubles is 0.30000000000000004.
  EXPECT_EQ(text(round_to_step(0.3, 0.1)), "Number(0.30000000000000004)");
  // A step that is zero, negative or NaN switches rounding off and returns the value as it came,
  // so no division by such a step reaches the result.
  EXPECT_EQ(text(round_to_step(1.234, 0)), "Number(1.234)");
  EXPECT_EQ(text(round_to_step(1.234, -1)), "Number(1.234)");
  EXPECT_EQ(text(round_to_step(1.234, std::nan(""))), "Number(1.234)");
  // A NaN value becomes the `Na` variant, unlike `math.abs`, which keeps it inside the number.
  EXPECT_EQ(text(round_to_step(std::nan(""), 0.1)), "Na");
  // 0.25 is exactly half a step of 0.5. Halves go away from zero, so it becomes one full step, and
  // -0.25 mirrors it to -0.5.
  EXPECT_EQ(text(round_to_step(0.25, 0.5)), "Number(0.5)");
  EXPECT_EQ(text(round_to_step(-0.25, 0.5)), "Number(-0.5)");
}

}  // namespace
}  // namespace duru

// The math builtins.
#include "builtins/math/math_builtins.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "builtins/math/rounding.hpp"
#include "interpreter/builtin_names.hpp"
#include "interpreter/evaluator.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

using UnaryFn = double (*)(double);

// This wrapper and those below each have a single type, double to double, so the conditional
// chains in unary_function can name them; an overloaded name such as std::acos could not stand
// there.
double to_degrees(double x) {
  return x * 57.29577951308232;
}
double to_radians(double x) {
  return x * 0.017453292519943295;
}
// An argument outside -1 to 1 gives NaN, as in f_asin.
double f_acos(double x) {
  return std::acos(x);
}
double f_asin(double x) {
  return std::asin(x);
}
double f_atan(double x) {
  return std::atan(x);
}
double f_ceil(double x) {
  return std::ceil(x);
}
double f_cos(double x) {
  return std::cos(x);
}
double f_exp(double x) {
  return std::exp(x);
}
double f_floor(double x) {
  return std::floor(x);
}
// Zero gives minus infinity and a negative number NaN, as in f_log10.
double f_log(double x) {
  return std::log(x);
}
double f_log10(double x) {
  return std::log10(x);
}
double f_sin(double x) {
  return std::sin(x);
}
double f_sqrt(double x) {
  return std::sqrt(x);
}
double f_tan(double x) {
  return std::tan(x);
}

// The function of a "math." name, told apart by length and a letter or two: no text comparison per call.
UnaryFn unary_function(std::string_view name) {
  // The length test leaves at least two characters after the prefix, so reading f[0] below is
  // within bounds.
  if (name.size() < 7 || name.substr(0, 5) != "math.") return nullptr;
  const std::string_view f = name.substr(5);
  // The first letter leaves at most three names to compare in full. Names with a handler of their
  // own, such as "math.abs", end in nullptr here.
  switch (f[0]) {
    case 'a':
      return f == "acos" ? f_acos : f == "asin" ? f_asin : f == "atan" ? f_atan : nullptr;
    case 'c':
      return f == "ceil" ? f_ceil : f == "cos" ? f_cos : nullptr;
    case 'e':
      return f == "exp" ? f_exp : nullptr;
    case 'f':
      return f == "floor" ? f_floor : nullptr;
    case 'l':
      return f == "log" ? f_log : f == "log10" ? f_log10 : nullptr;
    case 's':
      return f == "sign" ? math_sign_fn : f == "sin" ? f_sin : f == "sqrt" ? f_sqrt : nullptr;
    case 't':
      return f == "tan" ? f_tan : f == "todegrees" ? to_degrees : f == "toradians" ? to_radians : nullptr;
    default:
      return nullptr;
  }
}

// The first positional argument, else the argument named "number".
const Expression* number_arg(const BuiltinCall& call) {
  const Expression* arg = positional_arg(call.args, 0);
  return arg ? arg : find_named_arg(call.args, "number");
}

// An argument as a number; a number literal is read without the evaluator.
Result<double> argument_number(Engine& engine, const Expression& argument) {
  if (const auto* literal = argument.get_if<NumberLiteral>()) return literal->value;
  return read_number(engine, argument);
}

}  // namespace

double math_sign_fn(double x) {
  // Must come first: NaN fails both comparisons below and would otherwise come out as -1.
  if (std::isnan(x)) return x;
  if (x == 0) return 0.0;
  return x > 0 ? 1.0 : -1.0;
}

Result<Value> builtin_math_unary(Engine& engine, const BuiltinCall& call) {
  const UnaryFn fn = unary_function(call.text);
  if (!fn) return EngineError("unsupported function call: " + std::string(call.name));
  // Only a positional argument counts; a named one is not looked up and leads to the error.
  const Expression* arg = positional_arg(call.args, 0);
  if (!arg) return EngineError(std::string(call.text) + "() expects one argument");
  DURU_TRY_ASSIGN(double x, read_number(engine, *arg));
  // Keeps a missing argument away from the function, whose NaN result would be wrapped as a Number
  // instead of Na.
  if (std::isnan(x)) return Value::na();
  return Value::number(fn(x));
}

Result<Value> builtin_math_abs(Engine& engine, const BuiltinCall& call) {
  const Expression* arg = positional_arg(call.args, 0);
  if (!arg) return EngineError("math.abs() expects one argument");
  DURU_TRY_ASSIGN(double x, read_number(engine, *arg));
  // There is no NaN test as in builtin_math_unary: NaN passes through fabs and is wrapped as a
  // Number.
  return Value::number(std::fabs(x));
}

Result<Value> builtin_math_pow(Engine& engine, const BuiltinCall& call) {
  const Expression* base = positional_arg(call.args, 0);
  if (!base) return EngineError("pow() expects a base argument");
  // Both arguments are located before either is evaluated, so a missing exponent is reported
  // without running the base expression.
  const Expression* exponent = positional_arg(call.args, 1);
  if (!exponent) return EngineError("pow() expects an exponent argument");
  DURU_TRY_ASSIGN(double b, read_number(engine, *base));
  DURU_TRY_ASSIGN(double e, read_number(engine, *exponent));
  // std::pow gives 1 for an exponent of 0 even with a NaN base, and for a base of 1 even with a
  // NaN exponent, so a missing operand does not always make the result missing.
  return Value::number(std::pow(b, e));
}

Result<Value> builtin_math_max_min(Engine& engine, const BuiltinCall& call) {
  const bool is_max = call.option == 1;
  if (call.args.size() < 2) return EngineError("math.min/max() expects at least two arguments");
  // Starts from the infinity that any number beats or equals, so the first argument needs no
  // special case.
  double best = is_max ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  bool saw_na = false;
  // Every argument is evaluated, also after a na, so that later errors are still reported.
  for (const CallArg& arg : call.args) {
    double x;
    if (const auto* literal = arg.value->get_if<NumberLiteral>()) {
      x = literal->value;
    } else {
      DURU_TRY_ASSIGN(Value v, eval_expression(engine, *arg.value));
      // Catches na before the conversion to a number; the isnan test further down catches a Number
      // that holds NaN, such as the result of math.sqrt(-1).
      if (v.is_na()) {
        saw_na = true;
        continue;
      }
      DURU_TRY_ASSIGN(x, to_number(v));
    }
    if (std::isnan(x)) {
      saw_na = true;
      continue;
    }
    // Equal values (0 and -0) take the later one.
    if (is_max ? x >= best : x <= best) best = x;
  }
  // One missing argument outweighs the rest: the maximum of 3, na and 5 is na, although `best` has
  // reached 5.
  return saw_na ? Value::na() : Value::number(best);
}

Result<Value> builtin_math_avg(Engine& engine, const BuiltinCall& call) {
  double sum = 0;
  std::size_t count = 0;
  for (const CallArg& arg : call.args) {
    // Named arguments are neither evaluated nor counted.
    if (arg.name) continue;
    DURU_TRY_ASSIGN(double x, argument_number(engine, *arg.value));
    if (std::isnan(x)) return Value::na();  // the remaining arguments are not evaluated
    // The first value is taken as it is, because adding -0 to the initial 0 would lose its sign.
    sum = count == 0 ? x : sum + x;
    ++count;
  }
  // Without positional arguments the result is na, not an error, which also avoids dividing by
  // zero.
  if (count == 0) return Value::na();
  return Value::number(sum / static_cast<double>(count));
}

// Exactly two values enter the mean; further arguments are ignored without being evaluated, so 2,
// 5 and 9 give 3.5. NaN in either value carries through the sum.
Result<Value> builtin_avg(Engine& engine, const BuiltinCall& call) {
  const Expression* first = positional_arg(call.args, 0);
  const Expression* second = positional_arg(call.args, 1);
  if (!first || !second) return EngineError("avg() expects at least two arguments");
  DURU_TRY_ASSIGN(double a, read_number(engine, *first));
  DURU_TRY_ASSIGN(double b, read_number(engine, *second));
  return Value::number((a + b) * 0.5);
}

Result<Value> builtin_math_round(Engine& engine, const BuiltinCall& call) {
  const Expression* number = number_arg(call);
  if (!number) return EngineError("math.round() expects at least one argument");
  const Expression* precision = positional_arg(call.args, 1);
  if (!precision) precision = find_named_arg(call.args, "precision");
  double p = 0;
  if (precision) {
    // The precision is evaluated before the number, so when both would fail, its error is the one
    // reported.
    DURU_TRY_ASSIGN(p, read_number(engine, *precision));
  }
  DURU_TRY_ASSIGN(double x, read_number(engine, *number));
  // Works on the shortest decimal digits, not the binary value: 1.005 at precision 2 has the
  // digits 1005, keeps 100, rounds up on the 5 and gives 1.01. At precision 0 halves go away from
  // zero, so -2.5 gives -3.
  return round_to_precision(x, p);
}

Result<Value> builtin_math_round_to_mintick(Engine& engine, const BuiltinCall& call) {
  const Expression* number = number_arg(call);
  if (!number) return EngineError("math.round_to_mintick() expects one argument");
  DURU_TRY_ASSIGN(double x, read_number(engine, *number));
  // With a step of 0.25, 10.3 is 41.2 steps and becomes 10.25, while 10.375 lies halfway and moves
  // away from zero to 10.5. A step that is not positive and finite leaves the number unrounded.
  return round_to_step(x, syminfo_mintick(engine));
}

void register_math_builtins(BuiltinHandlerTable& table) {
  // One handler serves the whole unary_function table; the call's text picks the function.
  table.set(HandlerId::builtin_math_unary, builtin_math_unary);
  table.set(HandlerId::builtin_math_abs, builtin_math_abs);
  table.set(HandlerId::builtin_math_pow, builtin_math_pow);
  table.set(HandlerId::builtin_math_max_min, builtin_math_max_min);
  table.set(HandlerId::builtin_math_avg, builtin_math_avg);
  table.set(HandlerId::builtin_avg, builtin_avg);
  table.set(HandlerId::builtin_math_round, builtin_math_round);
  table.set(HandlerId::builtin_math_round_to_mintick, builtin_math_round_to_mintick);
}

}  // namespace duru

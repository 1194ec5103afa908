// The computed fast-path builtins.
#include "interpreter/fast_path_builtins.hpp"

#include <cmath>
#include <string>

#include "interpreter/tree_walk.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// Each builtin takes its first positional argument, evaluates it with eval_expression, turns the
// result into a double with to_number and computes on that. An error from either step is returned
// as it is. Named arguments are skipped, so a call with only named ones fails like an empty call.
const Expression* first_positional(std::span<const CallArg> args) {
  for (const CallArg& a : args)
    if (!a.is_named()) return a.value.get();
  return nullptr;
}

}  // namespace

EngineError error_expects_one_argument(std::string_view name) {
  return EngineError(std::string(name) + "() expects one argument");
}

Result<Value> eval_fast_math(Engine& e, FastMath op, const std::vector<CallArg>& args) {
  const Expression* arg = first_positional(args);
  if (!arg) {
    return error_expects_one_argument(op == FastMath::Sqrt    ? "math.sqrt"
                                      : op == FastMath::Floor ? "math.floor"
                                                              : "math.ceil");
  }
  DURU_TRY_ASSIGN(Value v, eval_expression(e, *arg));
  DURU_TRY_ASSIGN(double d, to_number(v));
  // Tested before the switch, so all three operations give na for NaN; builtin_float has no such
  // test and keeps a Number.
  if (std::isnan(d)) return Value::na();
  switch (op) {
    case FastMath::Sqrt:
      return Value::number(std::sqrt(d));
    case FastMath::Floor:
      return Value::number(std::floor(d));
    // Leaves the switch for the shared return below: -1.5 gives -1 here, where Floor gives -2.
    case FastMath::Ceil:
      break;
  }
  return Value::number(std::ceil(d));
}

Result<Value> builtin_float(Engine& e, const BuiltinCall& call) {
  const Expression* arg = first_positional(call.args);
  if (!arg) return error_expects_one_argument("float");
  DURU_TRY_ASSIGN(Value v, eval_expression(e, *arg));
  DURU_TRY_ASSIGN(double d, to_number(v));
  return Value::number(d);
}

}  // namespace duru

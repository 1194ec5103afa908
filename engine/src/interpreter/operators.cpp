// Binary operators and comparisons.
#include "interpreter/operators.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "interpreter/tree_walk.hpp"
#include "values/coercions.hpp"
#include "values/display_options.hpp"
#include "values/tolerant_compare.hpp"
#include "values/value_equality.hpp"
#include "values/value_text.hpp"

namespace duru {

namespace {

// The range tests here, in is_ordering and in is_arithmetic rest on the order of the BinaryOp
// enumerators: arithmetic up to Mod, then Eq to Le with the orderings from Gt on as the tail. An
// operator inserted inside a range changes its rules silently.
bool is_comparison(BinaryOp op) {
  return op >= BinaryOp::Eq && op <= BinaryOp::Le;
}
bool is_ordering(BinaryOp op) {
  return op >= BinaryOp::Gt && op <= BinaryOp::Le;
}
bool is_na_or_nan(const Value& v) {
  return v.is_na() || (v.is_number() && std::isnan(v.as_number()));
}
// Both bounds are inclusive. A script that declares no version lies in no range, so the rules
// guarded by this test do not touch it.
bool declared_between(const Engine& e, unsigned lo, unsigned hi) {
  return e.has_version && e.version >= lo && e.version <= hi;
}

// The exact test comes first for equal infinities, whose difference is NaN and would fail the
// tolerance test. NaN equals nothing here, itself included.
bool numbers_equal(double a, double b) {
  return a == b || std::fabs(a - b) <= kComparisonTolerance;
}

}  // namespace

double remainder_of_wide(double a, double b) {
  constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
  // NaN fails the comparison with its own truncation and an infinity fails the bound, so both
  // casts below stay within 64 bits. The test on b keeps a zero divisor, of either sign, out of
  // the integer division.
  if (a == std::trunc(a) && b == std::trunc(b) && std::fabs(a) < kExactIntegers && std::fabs(b) < kExactIntegers &&
      b != 0) {
    // Integer % truncates toward zero, so like fmod it takes the dividend's sign: -7 % 3 is -1. An
    // integer zero has no sign, so it is restored from a: -6 % 3 gives -0.0.
    const double r = static_cast<double>(static_cast<std::int64_t>(a) % static_cast<std::int64_t>(b));
    return r == 0 ? std::copysign(0.0, a) : r;
  }
  // Fractions, large magnitudes and a zero divisor end here: 5.5 % 2 is 1.5, and 5 % 0 is NaN.
  return std::fmod(a, b);
}

namespace {

// Arithmetic and comparisons of two numbers; `integer` truncates the quotient.
Value number_op(BinaryOp op, double a, double b, bool integer) {
  switch (op) {
    case BinaryOp::Add:
    case BinaryOp::Sub:
    case BinaryOp::Mul:
    case BinaryOp::Div:
    case BinaryOp::Mod:
      return Value::number(arithmetic_result(op, a, b, integer));
    case BinaryOp::Eq:
      return Value::boolean(numbers_equal(a, b));
    case BinaryOp::Ne:
      return Value::boolean(!numbers_equal(a, b));
    // Only the orderings may reach this case. And and Or would be taken for orderings too, so
    // callers have to deal with them beforehand.
    default:
      return Value::boolean(compare_with_tolerance(op, a, b));
  }
}

bool is_arithmetic(BinaryOp op) {
  return op <= BinaryOp::Mod;
}

// An na side adds no text, so "a" joined with na is "a". Whether na gets this far depends on the
// caller: binary_with_values joins before its na test, binary_op_values after it.
Result<Value> concatenate(const Value& left, const Value& right) {
  std::string out;
  if (!left.is_na()) DURU_TRY(append_value_text(out, left));
  if (!right.is_na()) DURU_TRY(append_value_text(out, right));
  return Value::string(out);
}

// Equality, orderings and arithmetic once no special rule applied.
Result<Value> plain_rules(BinaryOp op, const Value& left, const Value& right, bool integer) {
  if (is_arithmetic(op) || is_ordering(op)) {
    DURU_TRY_ASSIGN(double a, to_number(left));
    DURU_TRY_ASSIGN(double b, to_number(right));
    return number_op(op, a, b, integer);
  }
  // The operator has to be Eq or Ne at this point, since whatever is not Eq is answered as Ne.
  DURU_TRY_ASSIGN(bool eq, values_equal_with_tolerance(left, right));
  return Value::boolean(op == BinaryOp::Eq ? eq : !eq);
}

EngineError v6_bool_number_error(ExprId id) {
  return EngineError(
      "Duru v6 type error: cannot compare bool and numeric operands using == or != (expression " +
      std::to_string(id) + ")");
}

bool is_numeric_type(const std::optional<std::string>& t) {
  return t && (*t == "int" || *t == "float");
}

// Both operands are already evaluated, but the right one is converted to bool only when the left
// one leaves the answer open. With a false left, "and" is false even if the right value has no
// bool conversion. An na counts as false on either side.
Result<Value> and_or_values(BinaryOp op, const Value& left, const Value& right) {
  auto right_bool = [&]() -> Result<Value> {
    if (right.is_na()) return Value::boolean(false);
    DURU_TRY_ASSIGN(bool r, to_bool(right));
    return Value::boolean(r);
  };
  if (op == BinaryOp::And) {
    if (left.is_na()) return Value::boolean(false);
    DURU_TRY_ASSIGN(bool l, to_bool(left));
    if (!l) return Value::boolean(false);
    return right_bool();
  }
  if (left.is_na()) return right_bool();
  DURU_TRY_ASSIGN(bool l, to_bool(left));
  if (l) return Value::boolean(true);
  return right_bool();
}

// The short-circuit "and"/"or": the right operand is evaluated only when it decides.
Result<Value> short_circuit(Engine& e, BinaryOp op, const Expression& rhs, const Value& left) {
  if (op == BinaryOp::And) {
    if (left.is_na()) return Value::boolean(false);
    DURU_TRY_ASSIGN(bool l, to_bool(left));
    if (!l) return Value::boolean(false);
  } else if (!left.is_na()) {
    // An na on the left of "or" skips this branch and leaves the answer to the right operand, just
    // as a false would.
    DURU_TRY_ASSIGN(bool l, to_bool(left));
    if (l) return Value::boolean(true);
  }
  DURU_TRY_ASSIGN(Value right, eval_expression(e, rhs));
  if (right.is_na()) return Value::boolean(false);
  DURU_TRY_ASSIGN(bool r, to_bool(right));
  return Value::boolean(r);
}

// Whether an "and"/"or" node short-circuits: from version 6 of the node (a linked library's own version, else
// the script's). Nodes of the program were classified when the engine was built.
bool short_circuits(const Engine& e, ExprId id) {
  if (id < e.nodes.roles.size()) return e.nodes.role_of(id) & kRoleShortCircuit;
  const auto& versions = e.program.library_expression_versions;
  auto it = versions.find(id);
  if (it != versions.end()) return it->second >= 6;
  // Without a declared version the operator does not short-circuit, so both operands get
  // evaluated.
  return e.has_version && e.version >= 6;
}

}  // namespace

// An na value carries no type of its own, so the expression's inferred type decides, and a failed
// inference counts as not numeric. NaN is a number value and passes without inference.
bool is_numeric_target(Engine& e, const Expression& x, const Value& v) {
  if (v.is_na()) return is_numeric_type(e.services->infer_type_fresh(e, x));
  return v.is_number();
}

std::optional<Value> compare_with_typed_na(Engine& e, BinaryOp op, const Expression& lhs,
                                           const Expression& rhs, const Value& left, const Value& right) {
  if (!declared_between(e, 4, 4) || !is_comparison(op)) return std::nullopt;
  if (!is_na_or_nan(left) && !is_na_or_nan(right)) return std::nullopt;
  // In version 4, an na inferred as "int" compared with 3 gives na. If one side is not numeric,
  // nothing is returned and the later rules of binary_with_values decide.
  if (is_numeric_target(e, lhs, left) && is_numeric_target(e, rhs, right)) return Value::na();
  return std::nullopt;
}

std::optional<Result<Value>> bool_numeric_equality(Engine& e, ExprId id, BinaryOp op, const Expression& lhs,
                                                   const Expression& rhs, const Value& left,
                                                   const Value& right) {
  if (!declared_between(e, 4, 6) || (op != BinaryOp::Eq && op != BinaryOp::Ne)) return std::nullopt;
  bool v6 = e.version == 6;
  bool mixed = (left.is_bool() && right.is_number()) || (left.is_number() && right.is_bool());
  if (!left.is_na() && !right.is_na() && mixed) {
    if (v6) return Result<Value>(v6_bool_number_error(id));
    const Value& num = left.is_number() ? left : right;
    // In versions 4 and 5 a NaN against a bool is na. This has to precede the const rule below,
    // which would give a definite true or false.
    if (std::isnan(num.as_number())) return Result<Value>(Value::na());
    if (e.version == 4) {
      auto q = e.services->written_qualifier(e, id);
      if (!q) return Result<Value>(std::move(q).error());
      // A version-4 comparison written as const treats a bool and a number as different whatever
      // their values: true == 1 is false and true != 1 is true.
      if (*q == Qualifier::Const) return Result<Value>(Value::boolean(op != BinaryOp::Eq));
    }
    // Elsewhere the bool counts as 1 or 0, so true == 1 holds and false != 0 does not.
    double a = left.is_bool() ? (left.as_bool() ? 1.0 : 0.0) : left.as_number();
    double b = right.is_bool() ? (right.as_bool() ? 1.0 : 0.0) : right.as_number();
    bool eq = numbers_equal(a, b);
    return Result<Value>(Value::boolean(op == BinaryOp::Eq ? eq : !eq));
  }
  // Two ordinary values that are not a bool and number pair leave here. Past this line at least
  // one side is na or NaN.
  if (!left.is_na() && !right.is_na() && !is_na_or_nan(left) && !is_na_or_nan(right)) return std::nullopt;
  // Static test: na or NaN on a side, judged by the operands' static types.
  auto lt = e.services->infer_type_fresh(e, lhs);
  if (!lt) return std::nullopt;
  auto rt = e.services->infer_type_fresh(e, rhs);
  if (!rt) return std::nullopt;
  bool bool_vs_number = (*lt == "bool" && is_numeric_type(rt)) || (*rt == "bool" && is_numeric_type(lt));
  if (!bool_vs_number) return std::nullopt;
  // Version 6 rejects the pairing by type alone, so an na inferred as "bool" against a "float" is
  // an error, where versions 4 and 5 give na.
  if (v6) return Result<Value>(v6_bool_number_error(id));
  return Result<Value>(Value::na());
}

Result<Value> eval_binary_expression(Engine& e, ExprId id, BinaryOp op, const Expression& lhs,
                                     const Expression& rhs) {
  // Two operands that are plain reads of numbers other than NaN: what the general path below ends in, without
  // evaluating them into values first (loop bodies are full of `s += i` and `i % 100`).
  if (op != BinaryOp::And && op != BinaryOp::Or) {
    // And and Or are kept out because number_op would treat them as orderings. The numbers are
    // looked at only after both reads succeed; if the second fails, the first is dropped and both
    // operands are evaluated afresh below.
    double a, b;
    if (plain_number_operand(e, lhs, a) && plain_number_operand(e, rhs, b) && !std::isnan(a) && !std::isnan(b))
      return number_op(op, a, b, op == BinaryOp::Div && e.integer_divisions.contains(e.current_unit, id));
  }
  DURU_TRY_ASSIGN(Value left, eval_expression(e, lhs));
  // A void left operand stops the evaluation before the right operand runs, so none of the right
  // side's effects happen.
  DURU_TRY(ensure_not_void(left));
  return eval_binary_with_left(e, id, op, lhs, rhs, std::move(left));
}

Result<Value> eval_binary_with_left(Engine& e, ExprId id, BinaryOp op, const Expression& lhs,
                                    const Expression& rhs, Value left) {
  if (op == BinaryOp::And || op == BinaryOp::Or) {
    if (short_circuits(e, id)) return short_circuit(e, op, rhs, left);
    // Without short-circuiting the right operand runs even when the left one settles the answer,
    // so calls inside it still take effect.
    DURU_TRY_ASSIGN(Value right, eval_expression(e, rhs));
    DURU_TRY(ensure_not_void(right));
    return binary_op_values(op, std::move(left), std::move(right));
  }
  DURU_TRY_ASSIGN(Value right, eval_expression(e, rhs));
  return binary_with_values(e, id, op, lhs, rhs, left, right);
}

Result<Value> binary_with_values(Engine& e, ExprId id, BinaryOp op, const Expression& lhs,
                                 const Expression& rhs, const Value& left, const Value& right) {
  if (left.is_number() && right.is_number()) {
    double a = left.as_number();
    double b = right.as_number();
    // NaN operands take the general path: the version rules look at them.
    if (!std::isnan(a) && !std::isnan(b))
      return number_op(op, a, b, op == BinaryOp::Div && e.integer_divisions.contains(e.current_unit, id));
  }
  // The order of the rules from here on matters: each one that answers hides those after it. The
  // void check can wait until after the number path, since a number is never void.
  DURU_TRY(ensure_not_void(right));
  if (auto r = display_options_op(op, left, right)) return std::move(*r);
  if (auto r = bool_numeric_equality(e, id, op, lhs, rhs, left, right)) return std::move(*r);
  if (auto r = compare_with_typed_na(e, op, lhs, rhs, left, right)) return std::move(*r);
  // Joining text has to come before the na test below, otherwise "a" + na would give na instead of
  // "a".
  if (op == BinaryOp::Add && (left.is_string() || right.is_string())) return concatenate(left, right);
  if (left.is_na() || right.is_na()) {
    if (is_arithmetic(op)) return Value::na();
    if ((op == BinaryOp::Eq || op == BinaryOp::Ne) && declared_between(e, 5, 6)) {
      auto lt = e.services->infer_type_fresh(e, lhs);
      auto rt = e.services->infer_type_fresh(e, rhs);
      if (lt && rt && *lt == "string" && *rt == "string") {
        // For two operands typed as strings, na equals na and the empty string: na == "" is true
        // and na == "a" is false.
        bool eq =
            (left.is_na() && right.is_na()) || (left.is_na() ? right.is_string() && right.as_text().empty()
                                                             : left.is_string() && left.as_text().empty());
        return Value::boolean(op == BinaryOp::Eq ? eq : !eq);
      }
    }
    // A comparison with na that no earlier rule answered is false for every operator, != included:
    // na != 1 is false.
    return Value::boolean(false);
  }
  // The division rule is looked up by the current unit and the node together. Where it applies the
  // quotient is cut toward zero, so 7 / 2 gives 3 and -7 / 2 gives -3.
  return plain_rules(op, left, right,
                     op == BinaryOp::Div && e.integer_divisions.contains(e.current_unit, id));
}

Result<Value> binary_op_values(BinaryOp op, Value left, Value right) {
  if (auto r = display_options_op(op, left, right)) return std::move(*r);
  if (op == BinaryOp::And || op == BinaryOp::Or) return and_or_values(op, left, right);
  // The na test precedes the joining of text, so "a" + na is na here, unlike in
  // binary_with_values. No expressions are at hand, so an na cannot be judged by its static type.
  if (left.is_na() || right.is_na()) return is_arithmetic(op) ? Value::na() : Value::boolean(false);
  if (op == BinaryOp::Add && (left.is_string() || right.is_string())) return concatenate(left, right);
  return plain_rules(op, left, right, false);
}

Result<Value> eval_comparison(Engine& e, ExprId id, BinaryOp op, const Expression& lhs, const Expression& rhs,
                              Value left, Value right) {
  DURU_TRY(ensure_not_void(left));
  DURU_TRY(ensure_not_void(right));
  if (auto r = bool_numeric_equality(e, id, op, lhs, rhs, left, right)) return std::move(*r);
  // Division is worked out here because binary_op_values always takes the plain quotient and would
  // lose the node's integer rule. With an na operand it still goes on to that function, which
  // needs no quotient.
  if (op == BinaryOp::Div && !left.is_na() && !right.is_na()) {
    DURU_TRY_ASSIGN(double a, to_number(left));
    DURU_TRY_ASSIGN(double b, to_number(right));
    return number_op(op, a, b, e.integer_divisions.contains(e.current_unit, id));
  }
  return binary_op_values(op, std::move(left), std::move(right));
}

}  // namespace duru

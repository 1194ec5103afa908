// Duru's binary operators: arithmetic, concatenation, equality, orderings, and/or, with the na and version
// rules.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "syntax/ast.hpp"
#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// Evaluates a Binary node: its operands through the evaluator, then the operator.
Result<Value> eval_binary_expression(Engine& engine, ExprId id, BinaryOp op, const Expression& lhs,
                                     const Expression& rhs);

// The operator once the left operand's value is known (it must not be Void); the right one is evaluated here.
Result<Value> eval_binary_with_left(Engine& engine, ExprId id, BinaryOp op, const Expression& lhs,
                                    const Expression& rhs, Value left);

// A non-And/Or operator once both operands' values are known (the left one not Void), with every rule
// eval_binary_with_left applies after evaluating the right operand.
Result<Value> binary_with_values(Engine& engine, ExprId id, BinaryOp op, const Expression& lhs,
                                 const Expression& rhs, const Value& left, const Value& right);

// remainder_of() beyond the operands that fit 32 bits.
double remainder_of_wide(double a, double b);

// fmod(a, b), the remainder of integers up to 2^53 (loop counters, indexes) taken by an integer division:
// there it is the same exact number, and a zero keeps the dividend's sign as fmod's does. Inline for the
// counters and indexes that fit 32 bits, whose division is the quicker one.
inline double remainder_of(double a, double b) {
  constexpr double kInt32Bound = 2147483648.0;  // 2^31
  if (std::fabs(a) < kInt32Bound && std::fabs(b) < kInt32Bound) {
    const auto ia = static_cast<std::int32_t>(a);
    const auto ib = static_cast<std::int32_t>(b);
    if (static_cast<double>(ia) == a && static_cast<double>(ib) == b && ib != 0) {
      const double r = static_cast<double>(ia % ib);
      return r == 0 ? std::copysign(0.0, a) : r;
    }
  }
  return remainder_of_wide(a, b);
}

// + - * / % of two numbers, as every arithmetic node computes it; `integer` truncates the quotient.
inline double arithmetic_result(BinaryOp op, double a, double b, bool integer) {
  switch (op) {
    case BinaryOp::Add:
      return a + b;
    case BinaryOp::Sub:
      return a - b;
    case BinaryOp::Mul:
      return a * b;
    case BinaryOp::Div:
      return integer ? std::trunc(a / b) : a / b;
    default:
      return remainder_of(a, b);
  }
}

// The operator on two values with no version rules and a plain quotient.
Result<Value> binary_op_values(BinaryOp op, Value left, Value right);

// Comparison of two already evaluated operands with the version rules (not the version-4 na or the string-na
// rules).
Result<Value> eval_comparison(Engine& engine, ExprId id, BinaryOp op, const Expression& lhs,
                              const Expression& rhs, Value left, Value right);

// Equality between a bool and a number in versions 4 to 6; nothing when the rule does not apply.
std::optional<Result<Value>> bool_numeric_equality(Engine& engine, ExprId id, BinaryOp op,
                                                   const Expression& lhs, const Expression& rhs,
                                                   const Value& left, const Value& right);

// The version-4 rule: Na for a comparison of two numeric targets one of which is na or NaN; else nothing.
std::optional<Value> compare_with_typed_na(Engine& engine, BinaryOp op, const Expression& lhs,
                                           const Expression& rhs, const Value& left, const Value& right);

bool is_numeric_target(Engine& engine, const Expression& expression, const Value& value);

}  // namespace duru

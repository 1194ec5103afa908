// Duru's binary operators: arithmetic, concatenation, equality, orderings, and/or, with the na and version
// rules.
#pragma once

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

// Number comparisons with the absolute tolerance 1e-10 that Duru's comparison operators use.
#pragma once

#include "syntax/ast.hpp"
#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

inline constexpr double kComparisonTolerance = 1e-10;

// One of the four orderings (Gt, Ge, Lt, Le); within the tolerance the operands are equal; with a NaN all are
// false. Any other operator gives false.
bool compare_with_tolerance(BinaryOp op, double a, double b);

// Numbers equal when identical or within the tolerance (NaN equals nothing); other pairs by values_equal.
Result<bool> values_equal_with_tolerance(const Value& a, const Value& b);

}  // namespace duru

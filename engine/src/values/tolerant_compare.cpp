// Tolerant number comparisons.
#include "values/tolerant_compare.hpp"

#include <cmath>

#include "values/value_equality.hpp"

namespace duru {

bool compare_with_tolerance(BinaryOp op, double a, double b) {
  bool greater_family;
  bool inclusive;
  switch (op) {
    case BinaryOp::Gt:
      greater_family = true, inclusive = false;
      break;
    case BinaryOp::Ge:
      greater_family = true, inclusive = true;
      break;
    case BinaryOp::Lt:
      greater_family = false, inclusive = false;
      break;
    case BinaryOp::Le:
      greater_family = false, inclusive = true;
      break;
    default:
      // Callers pass the four orderings only. Any other operator must not take the process down with
      // it (a live session shares the process with every other instance), so it compares as false.
      return false;
  }
  if (a == b || std::fabs(a - b) <= kComparisonTolerance) return inclusive;
  if (a > b) return greater_family;
  if (a < b) return !greater_family;
  return false;
}

Result<bool> values_equal_with_tolerance(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) {
    double x = a.as_number();
    double y = b.as_number();
    return x == y || std::fabs(x - y) <= kComparisonTolerance;
  }
  return values_equal(a, b);
}

}  // namespace duru

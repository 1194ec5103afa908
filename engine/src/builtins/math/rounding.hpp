// Rounding of numbers to a count of decimal places and to a price step, shared by math.round,
// math.round_to_mintick and their evaluation over requested series.
#pragma once

#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// x rounded to `precision` decimal places (truncated toward zero; 2.9 means 2), halves away from zero.
// The rounding works on the shortest decimal digits of x, the digits the script sees when it prints x, so
// 1.005 rounds to 1.01 and 2.675 to 2.68 although their binary values lie just below the half. Na for a
// NaN precision or a NaN result; fails with "math.round() precision must be between 0 and 100" outside
// 0..100.
Result<Value> round_to_precision(double x, double precision);

// x rounded to the nearest multiple of a positive finite step, halves away from zero, where a distance to
// the half within 1e-10 steps counts as the half; the result is the plain product step * n (0.3 with 0.1
// gives 0.30000000000000004). Any other step leaves x unchanged. Na for a NaN result.
Value round_to_step(double x, double step);

}  // namespace duru

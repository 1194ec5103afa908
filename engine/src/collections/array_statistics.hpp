// The numeric array methods: sums, extremes, order statistics, spread, covariance, percentiles, percent
// rank, absolute values and standard scores. None of them changes the array.
//
// Two rules turn elements into numbers. The coercing rule (sum, avg and the order and spread statistics)
// converts every element with to_number, so bools and numeric texts count and a text that is no number fails
// with to_number's message. The strict rule (covariance, the percentiles, percentrank, abs, standardize and
// the binary searches) takes numbers and na only and fails with "array statistic requires numeric
// elements". Na and NaN are both a missing value afterwards; a NaN result is returned as na.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "collections/array_method_call.hpp"
#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// One of the numeric methods above, on the call's array.
Result<Value> array_statistic_method(const ArrayMethodCall& call, ArrayMethod method);

// min, max, mode, range, median, stdev or variance of the values by the coercing rule, missing values
// dropped: na when none is left (or for min and max when nth is not below the count); `nth` counts from the
// smallest (min) or the largest (max); `biased` divides the spread by the count, else by the count - 1.
Result<Value> array_statistic_by_name(std::span<const Value> values, std::string_view name, std::uint64_t nth,
                                      bool biased);

// The strict rule: numbers as they are, na as NaN; any other element fails.
Result<std::vector<double>> collect_numeric_elements(std::span<const Value> values);

}  // namespace duru

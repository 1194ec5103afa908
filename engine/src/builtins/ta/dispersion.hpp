// The per-bar handlers of dispersion over the last `length` values of a source: ta.stdev, ta.variance and
// ta.dev with their legacy names. They keep nothing between bars; each reads its window from the source's
// kept history and sums it afresh, oldest first.
#pragma once

#include "builtins/core/builtin_call.hpp"

namespace duru {

// Standard deviation; divides by n, or by n - 1 when the third argument is the Bool false and n > 1. A
// window holding na gives a Number holding NaN.
Result<Value> builtin_ta_stdev(Engine& engine, const BuiltinCall& call);
// Variance dividing by n; na when the window holds na.
Result<Value> builtin_ta_variance(Engine& engine, const BuiltinCall& call);
// Mean absolute deviation from the mean; na when the window holds na.
Result<Value> builtin_ta_dev(Engine& engine, const BuiltinCall& call);

// Puts this file's handlers into the table.
void register_dispersion(BuiltinHandlerTable& table);

}  // namespace duru

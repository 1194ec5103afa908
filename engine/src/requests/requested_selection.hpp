// The value a request expression has on the current chart bar: the requested bar the chart bar may read
// (look-ahead), whether it shows there (gaps), and the expression's value at that bar, read straight from the
// bar for a built-in price series, else from the column computed once over the whole requested series and
// cached for the run.
#pragma once

#include <optional>
#include <span>

#include "requests/request_arguments.hpp"
#include "requests/request_plan.hpp"
#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

// The value, or nothing when the expression cannot be evaluated over requested bars (remembered for the run:
// the same expression slot on the same dataset is not tried again).
Result<std::optional<Value>> select_requested_value(Engine& engine, const RequestKey& key,
                                                    const Expression& expression, bool lookahead, bool gaps);

// Reads the call's calc_bars_count (a finite whole number from 1 to below 2^64, else "unsupported
// calc_bars_count: expected a positive integer"; kDefaultCalcBarsCount without one) and checks it against
// the request plan.
Status read_calc_bars_count(Engine& engine, std::span<const CallArg> args, RequestForm form, const RequestKey& key,
                            bool dataset_bound);

}  // namespace duru

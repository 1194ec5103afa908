// The run-time check of a request call's history limit against the request plan: a call that passes
// calc_bars_count, or that reads a dataset whose history the plan limits, is honoured only when planning saw
// exactly that request expression, with exactly that count, on exactly that dataset. A symbol, timeframe or
// count that planning could not follow is refused here rather than silently ignored.
#pragma once

#include <cstdint>
#include <span>

#include "requests/request_arguments.hpp"
#include "requests/request_plan.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// `count` is what the call's argument read (kDefaultCalcBarsCount without one); `dataset_bound` tells whether
// a dataset was supplied for the key.
Status check_calc_bars_count_context(const RequestPlan& plan, std::span<const CallArg> args, RequestForm form,
                                     const RequestKey& key, bool dataset_bound, std::uint64_t count);

}  // namespace duru

// The window statistic builtins: ta.median, ta.mode, ta.percentile_nearest_rank,
// ta.percentile_linear_interpolation, ta.percentrank, ta.correlation and ta.linreg.
//
// Each reads its length first and gives na for a length of 0 without evaluating the source. Median and mode
// skip na values and reach further back for them; percent rank compares the current value with the n values
// before it; correlation and linreg take the last n values as they are and give na when one is na. Only the
// percentiles keep state: a PercentileWindow per call site (percentile_window.hpp).
#pragma once

#include "builtins/core/builtin_call.hpp"

namespace duru {

Result<Value> builtin_ta_median(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_mode(Engine& engine, const BuiltinCall& call);
// BuiltinCall::option is 0 for the nearest rank, 1 for linear interpolation.
Result<Value> builtin_ta_percentile(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_percentrank(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_correlation(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_linreg(Engine& engine, const BuiltinCall& call);

// The n most recent non-na values of the source, its current value first in line then its history from the
// newest back, returned oldest first; nothing when the history runs out first.
Result<std::optional<std::vector<double>>> collect_source_window(Engine& engine, const Expression& source,
                                                                 std::uint64_t n);

// Puts this file's handlers into the table.
void register_statistics_builtins(BuiltinHandlerTable& table);

}  // namespace duru

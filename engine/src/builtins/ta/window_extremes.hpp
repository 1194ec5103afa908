// The window extreme and sum builtins: ta.highest, ta.lowest, ta.highestbars (and the extreme-bar handlers
// behind ta.lowestbars), ta.range, ta.sum (also math.sum) and ta.cum.
//
// Every window ends at the current bar and includes it; until it is filled the result is na. The length is
// read before the source, and a length of 0 gives na without evaluating the source. The one-argument forms
// read the built-in series high or low. Only the two-argument ta.highest and ta.lowest keep state, the
// running window per call site of call_history.hpp; ta.cum reads its own previous result.
#pragma once

#include "builtins/core/builtin_call.hpp"

namespace duru {

Result<Value> builtin_ta_highest(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_lowest(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_highestbars(Engine& engine, const BuiltinCall& call);
// The extreme-bar offset of BuiltinCall::source over BuiltinCall::length, and of high or low over
// BuiltinCall::length; the lowest unless the called name is a highestbars name.
Result<Value> bars_to_extreme_of_source(Engine& engine, const BuiltinCall& call);
Result<Value> bars_to_extreme_of_builtin_series(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_range(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_sum(Engine& engine, const BuiltinCall& call);
Result<Value> builtin_ta_cum(Engine& engine, const BuiltinCall& call);

// Puts this file's handlers into the table.
void register_window_extremes(BuiltinHandlerTable& table);

}  // namespace duru

// The timeframe builtins (timeframe.change, timeframe.in_seconds), the reader that turns a timeframe argument
// into its text, and the array wrapping of request.security_lower_tf's chart-bar fallback.
#pragma once

#include <string>

#include "builtins/core/builtin_call.hpp"

namespace duru {

// The timeframe text an argument stands for: the chart's for the name timeframe.period (not evaluated) and
// for na; a string as it is; an integral number as its integer digits (1440.0000000000002 gives "1440");
// another finite number as its shortest decimal digits without exponent; anything else as its value text.
Result<std::string> eval_timeframe_arg(Engine& engine, const Expression& argument);

// True when the UTC bar of the timeframe (first positional argument, else the chart's) that holds this bar
// differs from the one that held the previous bar; false on the first bar without reading the argument.
Result<Value> builtin_timeframe_change(Engine& engine, const BuiltinCall& call);

// The length of the timeframe in seconds (a month counted as 30 days), Na for a text that is no timeframe.
Result<Value> eval_timeframe_in_seconds(Engine& engine, const BuiltinCall& call);

// Tuples element by element (recursively); any other value becomes an array holding it when `keep` is set,
// an empty array when not.
Value wrap_in_arrays(const Value& value, bool keep);

// Puts this file's handlers into the table.
void register_timeframe_builtins(BuiltinHandlerTable& table);

}  // namespace duru

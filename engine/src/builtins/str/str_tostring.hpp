// The builtin str.tostring, with its older names tostring and string.
#pragma once

#include "builtins/core/builtin_call.hpp"

namespace duru {

// Arguments value and format, each by name or else by position (value first). BuiltinCall::option is 1 for
// `string`, 0 for `str.tostring` and `tostring`.
Result<Value> builtin_str_tostring(Engine& engine, const BuiltinCall& call);

// Puts this file's handlers into the table.
void register_str_tostring(BuiltinHandlerTable& table);

}  // namespace duru

// The builtins the call dispatcher evaluates itself: array.get, max_bars_back, ta.lowestbars and the copy
// of a user-type object.
#pragma once

#include <string_view>

#include "interpreter/builtin_handler.hpp"
#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// array.get(a, i): negative indexes count from the end; a bad index or a non-array gives Na. Calls of any
// other shape go to the generic array handler with the method "get".
Result<Value> builtin_array_get(Engine& engine, const BuiltinCall& call);

// max_bars_back(variable, bars): only checks that the call is the one planned before the run; gives Na.
Result<Value> builtin_max_bars_back(Engine& engine, const BuiltinCall& call);

// ta.lowestbars and lowestbars: picks source and length and runs the extreme-bar kernel of the source, or
// of the low series when only one of them is given.
Result<Value> builtin_lowestbars(Engine& engine, const BuiltinCall& call);

// T.copy(object): a new object of type T with a copy of the field table (field values shared as values).
Result<Value> copy_user_object(Engine& engine, std::string_view type_name, const std::vector<CallArg>& args);

// A new object with the same type name and a copy of the object's field table; when that shares an array,
// both objects are noted among the engine's exposed objects.
Value copy_object(Engine& engine, const Value& object);

}  // namespace duru

// T.new(...) of a user-defined type T.
#pragma once

#include "builtins/core/builtin_call.hpp"

namespace duru {

// Every argument is evaluated in source order (void refused). Each field takes, in this order: the named
// argument of its name, the positional argument at its position, its default (evaluated now), else na (false
// for a field declared bool). Unknown names and extra positional arguments are dropped without a message.
// The type is BuiltinCall::type.
Result<Value> builtin_type_new(Engine& engine, const BuiltinCall& call);

// Puts this file's handlers into the table.
void register_type_constructor(BuiltinHandlerTable& table);

}  // namespace duru

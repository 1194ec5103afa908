// Input calls: each yields the value of its default argument. Titles, bounds, options and the rest were read
// before the run by the compile step, which also put any override in place of the default expression.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "builtins/core/builtin_call.hpp"

namespace duru {

// The default argument: the first argument named "defval" wherever it stands, else the first positional one.
const Expression* input_default_arg(std::span<const CallArg> args);

// A default that cannot change from bar to bar: a number, string, colour or bool literal, na, or a strategy
// constant name (strategy.long, strategy.fixed, ...). Names, enum members, calls and operators are not.
bool is_cacheable_input_default(const Expression& expression);

// The values of cacheable defaults by call-site slot, kept from their first evaluation for the whole run.
struct InputCache {
  std::unordered_map<std::uint32_t, Value> values;
};

// input, input.int, input.float, ...: the default's value, unconverted and unchecked; cached per call site
// when the default is cacheable. Fails with "input call is missing a default value".
Result<Value> builtin_input(Engine& engine, const BuiltinCall& call);

// input.source: the default evaluated at every call.
Result<Value> builtin_input_source(Engine& engine, const BuiltinCall& call);

// Puts this file's handlers into the table.
void register_input_builtins(BuiltinHandlerTable& table);

}  // namespace duru

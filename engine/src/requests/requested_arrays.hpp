// The array builtins a requested expression may use, computed bar by bar over argument columns: float
// arrays made with array.new<float> or array.new_float, and array.get, array.size, array.first and
// array.last reading them. Each requested bar gets an array of its own. Other array calls are not handled.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "requests/requested_call.hpp"

namespace duru {

inline constexpr double kRequestedArraySizeLimit = 100'000;

// `name` is the callee as written, `type_args` the written type arguments.
RequestedOutcome eval_requested_array_call(Engine& engine, std::string_view name,
                                           std::span<const std::string> type_args, std::span<const CallArg> args,
                                           const RequestedSeries& context, const RequestedScope& scope,
                                           unsigned depth);

// Enters the array names into the requested builtin table.
void add_requested_array_calls(RequestedBuiltinTable& table);

}  // namespace duru

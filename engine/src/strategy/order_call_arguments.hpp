// Reading the arguments of the order statements: positional-or-named lookup, the named numbers, flags and
// texts with their defaults and messages, and the bar's close and time as the statements see them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "builtins/core/builtin_call.hpp"
#include "interpreter/engine_state.hpp"
#include "support/error.hpp"

namespace duru {

// Arguments are found with positional_arg and find_named_arg (builtins/core/builtin_call.hpp).

// The n-th positional argument, else the first argument named `name`.
const Expression* positional_or_named(std::span<const CallArg> args, std::size_t n, std::string_view name);

// A named number: absent, or its value through to_number; NaN (na included) counts as absent.
Result<std::optional<double>> read_named_number(Engine& engine, std::span<const CallArg> args, std::string_view name);
// `when`: true when absent.
Result<bool> read_when_argument(Engine& engine, std::span<const CallArg> args);
// `immediately`: read only in scripts of version 5 or 6; false when absent.
Result<bool> read_immediately_argument(Engine& engine, std::span<const CallArg> args);
// A named text of entries, orders, closes and close_all: a string is taken; na counts as absent only for
// `comment` in scripts of version 4 to 6; anything else fails.
Result<std::optional<std::string>> read_named_text(Engine& engine, std::span<const CallArg> args, std::string_view name);
// A named text of exits: a string is taken, na counts as absent, anything else fails.
Result<std::optional<std::string>> eval_named_string_argument(Engine& engine, std::span<const CallArg> args,
                                                              std::string_view name);
// `oca_type`: its text when the value is a string, else absent (an evaluation failure too).
std::optional<std::string> eval_optional_text(Engine& engine, const Expression* expression);

// The bar's close when the built-in series holds a finite number.
std::optional<double> finite_close_price(const Engine& engine);
// The bar's time in ms (truncated, saturating); 0 when missing, not a number or na.
std::int64_t current_bar_time(const Engine& engine);
// The declared version of the script, when it declares one.
std::optional<unsigned> declared_version(const Engine& engine);

}  // namespace duru

// The colour builtins color.new, color.rgb, color() and color.r / color.g / color.b, and the evaluation of a
// string literal that may be a colour literal.
#pragma once

#include <string_view>

#include "builtins/core/builtin_call.hpp"
#include "values/color_value.hpp"

namespace duru {

// The opacity of an admitted transparency t (0 <= t <= 100): 0 is the opaque byte 255, 100 the byte 0, and
// anything between is kept exactly as asked, never rounded into a byte.
ColorOpacity opacity_of_transparency(double t);

// Parameters color and transp, both required.
Result<Value> builtin_color_new(Engine& engine, const BuiltinCall& call);
// Parameters red, green, blue (required) and transp.
Result<Value> builtin_color_rgb(Engine& engine, const BuiltinCall& call);
// color(x): a colour or na, unchanged.
Result<Value> builtin_color_cast(Engine& engine, const BuiltinCall& call);
// color.r, color.g, color.b by BuiltinCall::option 0, 1, 2: the byte as a number.
Result<Value> builtin_color_component(Engine& engine, const BuiltinCall& call);

// Binds the one argument of a colour function called `name` whose parameter is `parameter`, checks its static
// type and evaluates it.
Result<Value> bind_color_arguments(Engine& engine, std::span<const CallArg> args, std::string_view name,
                                   std::string_view parameter);

// A Color when the literal's node was written as a colour literal, else a String of the text.
Result<Value> eval_string_or_color_literal(const Engine& engine, ExprId literal, std::string_view text);

// Puts this file's handlers into the table.
void register_color_builtins(BuiltinHandlerTable& table);

}  // namespace duru

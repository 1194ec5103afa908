// str.format: a format text whose placeholders in braces take the text of the value arguments, with single
// quotes protecting braces and a "date" modifier for the two ISO-like date patterns.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "builtins/core/builtin_call.hpp"

namespace duru {

// The index of a placeholder: the text trimmed of white space, an optional "+", then ASCII digits fitting in
// 64 bits; nothing for anything else (empty, a lone sign, "-", other characters, overflow).
std::optional<std::uint64_t> read_placeholder_index(std::string_view text);

// Value arguments are evaluated lazily, once per placeholder that refers to them. A placeholder without a
// readable index takes the argument after the previous placeholder's; a missing argument adds nothing.
Result<Value> builtin_str_format(Engine& engine, const BuiltinCall& call);

// Puts str.format's handler into the table.
void register_str_format(BuiltinHandlerTable& table);

}  // namespace duru

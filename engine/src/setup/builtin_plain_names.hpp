// The plain names the language itself defines, for the declared-name check of a script.
#pragma once

#include <string_view>

namespace duru {

// Whether a plain identifier is a built-in name of the language: a built-in variable (close, bar_index,
// timenow, ...), a function of the builtin name index under any version, a builtin namespace or a family of
// constants (ta, strategy, shape, ...). This holds whether or not this engine gives the name a value.
bool is_builtin_plain_name(std::string_view name);

}  // namespace duru

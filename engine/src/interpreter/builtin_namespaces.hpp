// The namespaces of the builtin library, which decide whether a call X.f(...) is a builtin call.
#pragma once

#include <string_view>

namespace duru {

// True for the 24 builtin namespaces ("ta", "math", "str", ..., "alert"), compared exactly (case-sensitive).
// For any other X the dispatcher looks X up as a variable first, and a call on a variable's value is a
// method call.
bool is_builtin_namespace(std::string_view name);

}  // namespace duru

// Whether an input call chooses a price source.
#pragma once

#include "syntax/ast.hpp"

namespace duru {

// True for input.source(...), and for input(...) that picks a source: before version 5 by its type argument
// when it has one, otherwise by a default that names a built-in price series. `version` is the script's
// declared Duru version, 1 when it declares none. Calls with type arguments are never source inputs.
bool is_source_input_call(const Call& call, unsigned version);

}  // namespace duru

// Tuple declarations [a, _, c] = expression: binding the elements of a tuple value to several names at once.
#pragma once

#include <vector>

#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

Status exec_tuple_assign(Engine& engine, const TupleAssign& statement);

// The stored names of the declaration's targets (scoped inside a call); kNoName for "_".
std::vector<NameId> scoped_tuple_names(Engine& engine, const TupleAssign& statement);

}  // namespace duru

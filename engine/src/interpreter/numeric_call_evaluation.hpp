// Working out the numeric body of a small script function, and its value for numbers (numeric_call_body.hpp).
#pragma once

#include <cstddef>
#include <vector>

#include "interpreter/name_table.hpp"
#include "interpreter/numeric_call_body.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

class Engine;

// Works out `out` for the declaration's body; `params` are the parameters' names in order. `out.usable` is
// false when the body has another form.
void compile_numeric_call_body(const Engine& engine, const FunctionDecl& decl, const std::vector<NameId>& params,
                               NumericCallBody& out);

// The body's number for the parameter values `values` (one per parameter) under the division unit `unit`;
// NaN when the call is to take the tree walk.
double numeric_call_value(const Engine& engine, const NumericCallBody& body, const OptValue* values,
                          std::size_t unit);

}  // namespace duru

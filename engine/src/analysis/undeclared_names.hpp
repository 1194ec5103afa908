// The check that every plain name a script reads is declared somewhere in it or is a built-in name.
//
// The evaluator reads a name that nothing holds as na, which is right for a dotted name (an unknown
// `strategy.x` or `syminfo.y`) and for a variable not yet written on a bar, but hides a misspelling: `clsoe`
// would read na on every bar and the run would still end without an error. So the program is checked before
// any bar runs: a plain identifier read as a value must be declared by the script somewhere (a variable, a
// parameter, a loop variable, a tuple name, a function, a type, an enum or an import alias, in any scope and at
// any place in the text) or be a built-in name of the language, which the caller knows. Dotted names, callees
// (the call planning refuses an unknown function) and argument names are not looked at.
#pragma once

#include <string_view>

#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "syntax/expression_lines.hpp"

namespace duru {

// Whether a plain name is one the language itself defines.
using BuiltinNameTest = bool (*)(std::string_view name);

// Refuses the first plain name (by line, then in the order the parser read it) that the program reads and
// nothing declares: "Duru name error: undeclared identifier 'NAME' at line N", the line found in `lines`.
// One walk over the tree.
Status check_declared_names(const Program& program, const ExpressionLines& lines, BuiltinNameTest is_builtin);

}  // namespace duru

// The names that input overrides must not treat as constants.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

// Adds to `non_constant_names` the names that input overrides must not treat as constants: names declared
// more than once, reassigned, persistent (a var string literal excepted) or declared simple, series or input.
// `seen_names` collects every declared name on the way.
void scan_declared_names(const std::vector<Statement>& statements, NameSet& seen_names,
                         NameSet& non_constant_names, const std::set<ExprId>& color_literal_ids);

// Applies `scan_declared_names` to every statement list inside the expression.
void declared_names_walk_expression(const Expression& expr, NameSet& seen_names, NameSet& non_constant_names,
                                    const std::set<ExprId>& color_literal_ids);

// Records a declared name; a name seen before becomes non-constant.
void note_declared_name(const std::string& name, NameSet& seen_names, NameSet& non_constant_names);

}  // namespace duru

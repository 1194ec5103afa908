// The statement rules of the qualifier analysis: declarations, reassignments, branches, loops and
// declarations of enums, types and functions.
#pragma once

#include <vector>

#include "analysis/qualifiers/qualifier_context.hpp"

namespace duru {

// Adds the statement's nodes and returns the node of its value. `in_body` is true for statements directly
// inside an if, for, for-in or while body; `condition` is then the node of the governing condition or loop
// variable.
NodeId qualify_statement(QualifierContext& context, const Statement& stmt, ScopeStack& scopes, bool in_body,
                         NodeId condition);

// A conditional body in a scope of its own.
NodeId qualify_block(QualifierContext& context, const std::vector<Statement>& statements, ScopeStack& scopes,
                     NodeId condition);

// The qualifier a declaration keyword names, or nothing for any other text.
std::optional<Qualifier> keyword_qualifier(const std::optional<std::string>& keyword);

}  // namespace duru

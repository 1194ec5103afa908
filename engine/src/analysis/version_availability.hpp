// Walkers that refuse built-ins the Duru version of the code does not offer yet.
#pragma once

#include <vector>

#include "syntax/ast.hpp"
#include "support/error.hpp"

namespace duru {

// What every node of one check needs: the Program (for the declared version and the versions of
// linked library nodes) and whether syminfo is shadowed for the whole script.
struct VersionCheckContext {
  const Program& program;
  bool top_level_shadowed = false;
};

// Whether the statement declares the name syminfo anywhere inside it, searching through the bodies of
// if statements and loops; function bodies and block expressions are not searched.
bool block_shadows_syminfo(const Statement& stmt);

// Refuses syminfo.mincontract below version 6 (unless syminfo is shadowed) and trade accessor calls
// below version 5, anywhere in the expression; the first refusal in walk order is returned.
Status check_version_availability_expression(const Expression& expr, const VersionCheckContext& context,
                                             bool shadowed);

// The same over a statement list; a declaration of syminfo anywhere in the list shadows the whole list.
Status check_version_availability_statements(const std::vector<Statement>& statements,
                                             const VersionCheckContext& context, bool inherited_shadowed);

}  // namespace duru

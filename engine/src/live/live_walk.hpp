// The one walk by which every live analysis reads a program, the callee names it recognises calls by, and
// the argument lookup they share.
//
// The live checks prove things about a script from its text alone, so they must all see the same
// expressions in the same order: declaration arguments first, then the statements, function bodies where
// they are declared (called or not) and unreachable code like any other. A check that saw less than another
// could admit what the other refuses. The walk is plain recursion over one tree, whose depth the parser
// bounds; it never follows a call into the function it names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "syntax/call_arguments.hpp"  // find_call_argument, the lookup the live analyses share

namespace duru {

// One analysis over the walk: `visit` is called at every expression before its children. It fails to end the
// walk with its error, or says whether the walk goes on into the expression's children; the walk always goes
// on into the operands of a binary or conditional node, which it follows along their chains in a loop.
class LiveVisitor {
 public:
  virtual ~LiveVisitor() = default;
  virtual Result<bool> visit(const Expression& expression) = 0;
};

// The expression and, where the visitor asks for it, its children: a tuple's elements, a block's statements,
// a call's callee and then its arguments, a member's object, an index's series and then its offset, a unary
// operand, a conditional's condition and both values, a binary's left and right operand.
Status live_walk_expression(const Expression& expression, LiveVisitor& visitor);

// Each statement's expressions and nested statement lists in the walkers' one order (see any_statement_part).
Status live_walk_statements(const std::vector<Statement>& statements, LiveVisitor& visitor);

// The value of every declaration argument in order, then the statement list.
Status live_walk_program(const Program& program, LiveVisitor& visitor);

// The name a call is recognised by: an identifier's name or a path's segments joined with "."; nothing for any
// other callee. Compared exactly, as written.
std::optional<std::string> live_callee_name(const Call& call);

}  // namespace duru

// The live program walk.
#include "live/live_walk.hpp"

#include "analysis/program_walkers.hpp"

namespace duru {

// Drives a visitor over expressions and statements, each node before its children, and carries the
// first error out through walkers whose callbacks can only answer with a bool. Each callback
// stores its outcome in a local status and returns true once that is an error, and the status is
// returned after the walker ends. Expressions and statements recurse into each other: a block
// leads to the statement walk, and a statement's parts lead back to the expression walk.
Status live_walk_expression(const Expression& expression, LiveVisitor& visitor) {
  if (chain_link(expression)) {
    Status status;
    walk_chain(
        expression,
        [&](const Expression& link) {
          Result<bool> visited = visitor.visit(link);
          if (!visited) status = std::move(visited).error();
          return !status.ok();
        },
        [&](const Expression& operand) {
          status = live_walk_expression(operand, visitor);
          return !status.ok();
        });
    return status;
  }
  DURU_TRY_ASSIGN(const bool descend, visitor.visit(expression));
  if (!descend) return {};
  // A block holds statements rather than subexpressions, so it goes to the statement walk.
  if (const auto* block = expression.get_if<Block>()) return live_walk_statements(block->statements, visitor);
  Status status;
  any_subexpression(expression, [&](const Expression& sub) {
    status = live_walk_expression(sub, visitor);
    return !status.ok();
  });
  return status;
}

Status live_walk_statements(const std::vector<Statement>& statements, LiveVisitor& visitor) {
  Status status;
  for (const Statement& statement : statements) {
    any_statement_part(
        statement,
        [&](const Expression& expression) {
          status = live_walk_expression(expression, visitor);
          return !status.ok();
        },
        [&](const std::vector<Statement>& body) {
          status = live_walk_statements(body, visitor);
          return !status.ok();
        });
    // Without this test the next statement's first callback would overwrite the error, and a
    // refused script could end with success.
    if (!status.ok()) return status;
  }
  return status;
}

Status live_walk_program(const Program& program, LiveVisitor& visitor) {
  for (const CallArg& arg : program.declaration_args) DURU_TRY(live_walk_expression(*arg.value, visitor));
  return live_walk_statements(program.statements, visitor);
}

std::optional<std::string> live_callee_name(const Call& call) { return expression_name_text(*call.callee); }

}  // namespace duru

// The statement executor: runs one statement for its effect (`exec_statement`), or for its effect and the
// value it leaves in a statement list that has a value (`exec_block_value`); both are declared in
// tree_walk.hpp, where the loops below the executor reach them. It dispatches on the statement's kind;
// declarations, tuple declarations and loops have their own files, and what is done here is the if
// statement, break and continue, enum declarations, expression statements and the value rules.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "interpreter/engine_state.hpp"
#include "interpreter/tree_walk.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

// The parts of an if statement that run out of line: a branch's statements, and the choice of a branch by a
// condition whose evaluation failed or left no bool (to_bool decides).
Status exec_if_branch(Engine& engine, const std::vector<Statement>& body);
Status exec_if_coercing(Engine& engine, const If& statement, Result<Value>&& condition);

// exec_if_statement in the caller's frame, for the script's own statement list. A bool condition, by far the
// commonest, is read where its evaluation left it, and the branch runs out of line: a branch with nothing
// to run, the usual case on most bars, then costs no frame for running statements. `AtTopLevel`: the caller
// runs while no script function is active (see eval_top_level_expression), and `top_level_route` is then
// what top_level_call_route gives.
template <bool AtTopLevel = false>
[[gnu::always_inline]] inline Status run_if_statement(Engine& engine, const If& statement,
                                                      bool top_level_route = false) {
  const std::vector<Statement>* body;
  {
    Result<Value> condition = AtTopLevel
                                  ? eval_top_level_expression(engine, statement.condition, top_level_route)
                                  : eval_expression(engine, statement.condition);
    if (!condition || !condition->is_bool()) [[unlikely]]
      return exec_if_coercing(engine, statement, std::move(condition));
    body = condition->as_bool() ? &statement.then_body : &statement.else_body;
  }
  if (body->empty()) return {};
  return exec_if_branch(engine, *body);
}

// Evaluates each member and stores it under "Enum.member" in enum_members, on every execution.
Status exec_enum_declaration(Engine& engine, const EnumDecl& statement);

// The value of the last named element of a tuple declaration that has one, read through the current
// frame's local names; nothing when none has a value.
OptValue last_tuple_element_value(const Engine& engine, const TupleAssign& statement);

}  // namespace duru

// The statement executor: runs one statement for its effect (`exec_statement`), or for its effect and the
// value it leaves in a statement list that has a value (`exec_block_value`). It dispatches on the statement's
// kind; declarations, tuple declarations and loops have their own files, and what is done here is the if
// statement, break and continue, enum declarations, expression statements and the value rules.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"
#include "values/value.hpp"

namespace duru {

Status exec_statement(Engine& engine, const Statement& statement);

// The value the statement leaves: a value, nothing (an earlier value of the list stays), or an error.
Result<OptValue> exec_block_value(Engine& engine, const Statement& statement);

// exec_block_value for a statement whose value nothing reads: the same effects (a loop still runs as its
// value form does), without reading back an assigned value.
Status exec_block_statement(Engine& engine, const Statement& statement);

// Evaluates each member and stores it under "Enum.member" in enum_members, on every execution.
Status exec_enum_declaration(Engine& engine, const EnumDecl& statement);

// The value of the last named element of a tuple declaration that has one, read through the current
// frame's local names; nothing when none has a value.
OptValue last_tuple_element_value(const Engine& engine, const TupleAssign& statement);

}  // namespace duru

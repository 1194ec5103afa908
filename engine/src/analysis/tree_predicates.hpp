// Yes-or-no questions asked of a syntax subtree, each an expression test with its statement twin.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

// The index of the last statement of a list that always leaves a value when the list is run for the value
// it leaves (0 when none does): an assignment, a loop or an expression statement. The value of any statement
// before it is replaced, so those run for their effects alone.
std::size_t last_valued_statement(const std::vector<Statement>& body);

// The plain names that some statement anywhere in `statements` (function bodies and block expressions
// included) writes after their declaration: reassigned (`:=`, a compound assignment) or bound as a loop's
// variable.
NameSet reassigned_names(const std::vector<Statement>& statements);

// A path into the syminfo or timeframe namespace anywhere inside.
bool expr_references_symbol_or_timeframe(const Expression& expr);
bool stmt_references_symbol_or_timeframe(const Statement& stmt);

// A call whose callee's last name segment is a collection-mutating method (push, set, sort, ...) anywhere
// inside.
bool expr_calls_collection_mutator(const Expression& expr);
bool stmt_calls_collection_mutator(const Statement& stmt);

// A call whose callee is written exactly `name` (an identifier, or a path joined with ".") anywhere inside.
bool expr_calls_function(const Expression& expr, std::string_view name);
bool stmt_calls_function(const Statement& stmt, std::string_view name);

// The locals a running engine holds besides those the caller names.
class EngineLocals {
 public:
  virtual ~EngineLocals() = default;
  // A local variable of the innermost call frame.
  virtual bool is_frame_local(std::string_view name) const = 0;
  // Bound by any scope of the requested user-function calls in progress.
  virtual bool is_requested_call_local(std::string_view name) const = 0;
};

// Any call, or an identifier (or a path's first segment) that names a local: one of `locals`, or one the
// engine holds.
bool expr_references_local_or_call(const Expression& expr, const NameSet& locals, const EngineLocals& engine);
bool stmt_references_local_or_call(const Statement& stmt, const NameSet& locals, const EngineLocals& engine);

// The script-globals dependency test of requested evaluation, with the context it carries (the program scan,
// the engine, its mode); the walks below ask it of single nodes.
class ScriptGlobalsTest {
 public:
  virtual ~ScriptGlobalsTest() = default;
  // The test's mode flag, under which a call of a user method always depends on script globals.
  virtual bool mode() const = 0;
  virtual bool expr_references_script_globals(const Expression& expr, const NameSet& locals,
                                              unsigned depth) const = 0;
  virtual bool stmts_reference_script_globals(const std::vector<Statement>& statements, const NameSet& locals,
                                              unsigned depth) const = 0;
};

// Whether the test holds, at depth + 1, for any node of the subtree.
bool expr_tree_references_script_globals(const ScriptGlobalsTest& test, const NameSet& locals, unsigned depth,
                                         const Expression& expr);
bool stmt_tree_references_script_globals(const ScriptGlobalsTest& test, const NameSet& locals, unsigned depth,
                                         const Statement& stmt);

// Whether a call of `decl` with `args` depends on script globals: a method call in the test's mode, a call
// that does not bind, a default the call falls back on, or the body seen with the parameters as its locals.
bool user_call_references_script_globals(const ScriptGlobalsTest& test, const NameSet& locals, unsigned depth,
                                         const std::vector<CallArg>& args, const FunctionDecl& decl);

// Whether the test holds, at depth + 1, for any of the expressions.
bool any_references_script_globals(const ScriptGlobalsTest& test, const NameSet& locals, unsigned depth,
                                   const std::vector<const Expression*>& exprs);

// A type text of an array, matrix or map (array<float>, map<string,int>).
bool is_collection_type_text(std::string_view type_text);

// The declarations, in order, to which a plain call with `args` binds.
std::vector<const FunctionDecl*> bindable_overloads(const std::vector<FunctionDecl>& decls,
                                                    const std::vector<CallArg>& args);

}  // namespace duru

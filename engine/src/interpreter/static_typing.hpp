// Static typing of expressions: the type name an expression has without evaluating it, from literals,
// declared and recorded variable types, user-function bodies and a table of builtin result types. Never
// fails: every doubtful case is unknown, and callers decide what that means. A depth limit (expressions
// nested 25 deep, blocks and function bodies past 24) bounds the walk, so recursive functions end unknown.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/engine_state.hpp"
#include "interpreter/type_names.hpp"
#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

inline constexpr unsigned kTypingDepthLimit = 25;

// The type of the expression with the names of `scope` known; the scope is left as it was.
TypeName infer_expression_type(Engine& engine, const Expression& expression, const TypeScope& scope,
                               unsigned depth);

// The same in a new empty scope at depth 0.
TypeName infer_type_fresh(Engine& engine, const Expression& expression);

// Whether the expression types the same wherever and whenever it is typed: it reads no name of
// `declared_names` (every name the program declares), calls no script function and no method, and holds no
// block, so no recorded variable type, typing scope or running frame enters its type.
bool type_is_fixed(const Engine& engine, const Expression& expression, const NameSet& declared_names);

// The type of the last statement of the list, the list's declarations entering `scope` in order.
TypeName infer_block_type(Engine& engine, const std::vector<Statement>& statements, TypeScope& scope,
                          unsigned depth);

// The result type of a user function or method for the arguments' types; `receiver` is set for a method
// call (its type possibly unknown).
TypeName infer_user_call_type(Engine& engine, const FunctionDecl& declaration,
                              const std::vector<CallArg>& args, const std::vector<TypeName>& arg_types,
                              const std::optional<TypeName>& receiver, unsigned depth);

// The type a receiver method of an array, matrix or map gives, from the receiver's type and the types of the
// further arguments.
TypeName collection_method_type(std::string_view method, const TypeName& receiver,
                                const std::vector<TypeName>& rest);

}  // namespace duru

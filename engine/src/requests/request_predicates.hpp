// Call and expression predicates of request planning and requested scalars: pure questions asked of the tree.
//
// Request planning and the requested-scalar state decide from the syntax tree alone whether a piece of script
// can be evaluated outside the bar loop. None of these evaluates anything or fails. The planning predicates
// over whole programs (static calls, reassigned names) are in requests/planning_predicates.
#pragma once

#include <string_view>
#include <vector>

#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

// A collection method that changes its receiver ("push", "set", "sort", ...); asked of the last "." segment
// of a callee name.
bool is_array_mutator_name(std::string_view name);

// A builtin call name that changes no script state: the namespaces input, ta, math, str, array, request,
// strategy, color, box, line, label and table, and a fixed list of plain names (na, nz, plot, tostring, ...).
// Every other name counts as possibly mutating.
bool is_pure_builtin_call_name(std::string_view name);

// na, nz, abs, log, round and their math.* forms with one positional argument; nz, round and math.round with
// two. Named arguments and type arguments disqualify the call; the arguments themselves are not examined.
bool is_na_or_round_call(const Call& call);

// timestamp(...) over number and string literals only, with a date string or time zone given as a literal: a
// first argument that is a positional string literal, or a named dateString or timezone string literal.
bool is_literal_timestamp_call(const Call& call);

// Whether an expression has the shapes the requested-scalar state evaluates. With `strict` set, calls are
// limited to the na/round and literal timestamp forms; the branches of a conditional and the right side of
// and/or are always read strictly, since they may not run on every bar.
bool is_requested_scalar_expression(const Expression& expr, bool strict);

// Whether a statement list is a simple scalar block: expression statements, ifs, and declarations and
// reassignments of single scalar names (not varip, not in `excluded`). Declarations are allowed only outside
// branches (`strict` clear) and only once per name; a reassignment needs an earlier declaration. `declared`
// collects each declared name with its var flag as the block is read.
bool is_simple_scalar_block(const std::vector<Statement>& statements, bool strict, NameMap<bool>& declared,
                            const NameSet& excluded);

}  // namespace duru

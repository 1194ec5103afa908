// Which part of a script's state can reach request metadata, and which statements can change it.
//
// The chronological planning pass replays only what can influence a request call's symbol, timeframe or
// calc_bars_count. The selection decides that once per program, from the tree alone: the relevant names
// (the names in those arguments, closed over the names their values are computed from and over the
// conditions and loop bounds that guard assignments to them), the user functions that mutate state directly
// or through other user functions, and from these whether a statement or expression has an effect the
// planner must honour. Names are not scoped: one name text stands for every binding of it.
//
// A call whose name is neither a user function nor a known pure builtin counts as mutating, so the planner
// refuses rather than misses what it cannot follow.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

struct MutableSelection {
  NameSet relevant_names;
  NameMap<NameSet> dependencies;  // per name, the names its values (or a function's body) are computed from
  NameSet mutating_functions;
  // Every top-level function declaration, overloads (methods included) in declaration order; the
  // declarations stay in the program the selection was built from.
  NameMap<std::vector<const FunctionDecl*>> function_overloads;
  bool has_calc_bars_count_request = false;
  // False when building the selection ran out of its work budget: it is then incomplete and must not be
  // used to plan.
  bool complete = true;
};

// The work the selection may spend over all its fixpoint passes, counted in visited nodes.
inline constexpr std::uint64_t kSelectionWorkBudget = 20000000;

MutableSelection build_mutable_selection(const Program& program,
                                         std::uint64_t work_budget = kSelectionWorkBudget);

// Whether a call of this name may change state: a mutating user function, a name ending in an array
// mutator, or a name that is neither a user function nor a pure builtin.
bool call_mutates(const MutableSelection& selection, std::string_view callee_name);

// Whether some call in the subtree (blocks included) has a mutating callee.
bool expression_calls_mutating(const MutableSelection& selection, const Expression& expr);

// Whether the subtree holds a mutating call, a request call, or a block statement with an effect.
bool expression_has_effect(const MutableSelection& selection, const Expression& expr);

// Whether planning the statement can matter: it assigns a relevant name, holds an expression with an effect,
// or is a break or continue (which steer loops that may).
bool statement_has_effect(const MutableSelection& selection, const Statement& stmt);

// Whether some request call in the statements (nested blocks and expressions included) passes
// calc_bars_count.
bool request_calls_walk_statements(const std::vector<Statement>& statements);

// Adds to `out` every Identifier text and first Path segment of the subtree, blocks included.
void collect_referenced_names(const Expression& expr, NameSet& out);

// The effect questions of one selection, each node answered once: the planner asks them on every candle.
class EffectMemo {
 public:
  explicit EffectMemo(const MutableSelection& selection) : selection_(selection) {}
  bool statement(const Statement& stmt);
  bool expression(const Expression& expr);
  const MutableSelection& selection() const { return selection_; }

 private:
  const MutableSelection& selection_;
  std::unordered_map<const Statement*, bool> statements_;
  std::unordered_map<const Expression*, bool> expressions_;
};

}  // namespace duru

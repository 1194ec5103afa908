// Statements of a user-function body evaluated over the bars of a requested series.
//
// A statement runs once, not once per bar: every expression in it yields a column, and local names live in
// the requested environment as columns. Assignments bind columns; a name reassigned from its own earlier
// values is the one statement computed bar by bar. An if computes both branches over all bars in copies of
// the environment and merges each name bar by bar by the condition. A for loop needs bounds and a step that
// hold one value over all bars; it runs its body once per pass, at most 100,000 passes.
//
// The chart runs a branch only on the bars its condition selects and a loop body once per pass, so whatever
// in them remembers earlier bars would remember other bars here: var state reached from a branch or a loop
// body, builtins such as ta.sma in a branch, and a name reading its own past anywhere but at its last write
// are not handled. So are while, for-in, break, continue and declarations. In a program that calls
// ta.pivot_point_levels, a branch reaching a pivot call is refused, and `if c` with runtime.error alone
// fails at the first requested bar where c holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "requests/requested_evaluator.hpp"

namespace duru {

struct PersistentStateWalk;

inline constexpr std::uint64_t kRequestedLoopIterationLimit = 100'000;

// Evaluates one statement; its column is the statement's value.
RequestedOutcome eval_requested_statement(Engine& engine, const Statement& statement,
                                          const RequestedSeries& context, RequestedScope& scope, unsigned depth);

// Evaluates the statements in order; the last one's column, an na column for none.
RequestedOutcome eval_requested_block(Engine& engine, const std::vector<Statement>& statements,
                                      const RequestedSeries& context, RequestedScope& scope, unsigned depth);

// Whether every assignment of the body that reads its own name at earlier bars (n := nz(n[1]) + 1) can be
// computed by the self-reference rule: it stands at the top level of the body, and no later statement writes
// the name. The rule reads the values it computes itself as the name's past; that is the name's real past
// only when nothing else writes it afterwards on the same bar. Inside an if branch (computed as if it ran on
// every bar) or a loop body (whose passes each compute a whole column), or before another write of the name,
// the past it reads is not the name's, so such a body has no column-wise form. The same holds for a read of
// any other local's past (b = a[1]) followed by a write of that local, or inside a compound statement that
// writes it.
bool self_references_read_final_values(const std::vector<Statement>& body);

// Whether running the statements can reach a builtin whose value at a bar depends on earlier bars (ta.sma,
// ta.cum ...), directly or through the script's functions. The chart runs an if branch only on the bars its
// condition selects, so such a builtin there sees those bars alone; computed over every requested bar it would
// answer differently. Past the depth limit or the step limit of a walk the answer is yes.
bool reaches_bar_state(Engine& engine, std::span<const Statement> statements);
bool reaches_bar_state(Engine& engine, const Expression& expression);

// Whether the statement can reach var state that requested evaluation does not accept: each of its
// expressions, and the statements of its branches and bodies, tested at `depth`.
bool requested_visit_statement(Engine& engine, unsigned depth, const Statement& statement);
bool requested_visit_statement(Engine& engine, unsigned depth, const Statement& statement,
                               PersistentStateWalk& walk);

// Enters the type of a requested local (its written type, else its value's static type) into the engine's
// innermost local type scope, so that later static typing sees it; nothing when there is no such scope.
void record_requested_local_type(Engine& engine, const std::string& name,
                                 const std::optional<std::string>& declared_type, const Expression& value);

}  // namespace duru

// Reuse of finished inline analyses of user functions in the plain qualifier pass.
//
// Every call of a user function analyses its body again, so helpers that call helpers several times per level
// cost exponential time in the nesting depth. A second call whose inputs match a finished analysis (the same
// declaration, call depth and loop nesting, the same argument types, the same declarations in sight, and no
// outside node changed since) would add a copy of that analysis's subgraph that differs only in which
// argument nodes feed its parameters. What the rest of the pass observes of such a copy is the solved
// qualifier and loop mark of a few of its nodes (the result, and the nodes of its requirements, request
// expressions and captures), and each of those is fixed by the strongest base inside the copy that it
// reaches, whether it reaches a loop variable inside, and the outside nodes it reaches. A reuse therefore
// adds one node per observed node with exactly that base and those outside dependencies (the parameters'
// edges redirected to the new arguments), and replays the requirements, request nodes and capture candidates
// on them. The recursion budget is counted in the one-analysis-per-call form (a reuse counts the nodes it
// stands for), and an analysis in which a recursive call could meet the budget, then or at the reuse, is made
// afresh. Deferred errors and comparisons of a copy repeat those of the first analysis, which come first, so
// they are not repeated.
//
// A node of a finished analysis, or one added by a reuse, that is reassigned afterwards (a tuple bound to a
// call result) would make the copies differ; the context then records that its reuses are void and the caller
// runs the pass again without reuse.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "analysis/qualifiers/qualifier_context.hpp"

namespace duru {

// What a body analysis read from outside, taken before its parameter nodes are made.
struct InlineAnalysisStart {
  NodeId first_node = 0;
  std::size_t mutation_count = 0;
  std::size_t requirement_count = 0;
  std::size_t request_count = 0;
  std::size_t candidate_count = 0;
  std::uint32_t declaration_generation = 0;
  std::uint32_t nesting = 0;
  std::uint32_t outer_nesting_peak = 0;
  std::uint32_t nesting_cuts = 0;
  std::uint64_t plain_nodes = 0;
  std::uint32_t recursive_calls = 0;
  bool keep = true;  // whether the finished analysis may be reused
};

// Turns reuse on for a context (plain pass only).
void enable_inline_reuse(QualifierContext& context);

// The result node of a reuse of an earlier analysis of `f` with these parameter inputs, or nothing.
std::optional<NodeId> reuse_inline_analysis(QualifierContext& context, const DeclaredFunction& f,
                                            const std::vector<NodeId>& inputs);

InlineAnalysisStart begin_inline_analysis(QualifierContext& context, const DeclaredFunction& f);

// Keeps a finished analysis for later calls. `parameters` are the parameter nodes, in order.
void store_inline_analysis(QualifierContext& context, const DeclaredFunction& f,
                           const std::vector<NodeId>& inputs, const InlineAnalysisStart& start,
                           const std::vector<NodeId>& parameters, NodeId result);

// Called for every reassignment of an existing node.
void note_reassignment(QualifierContext& context, NodeId node);

}  // namespace duru

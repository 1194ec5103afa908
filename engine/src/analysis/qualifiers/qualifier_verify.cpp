// Solving the qualifier graph and the final checks.
#include "analysis/qualifiers/qualifier_verify.hpp"

#include <deque>
#include <string>

namespace duru {
namespace {

// Propagates qualifiers through the graph until nothing rises, then checks the result against the
// rules collected while it was built. Solving starts from each node's base and pushes it to the
// dependents; verification uses the solved values for requirements and a separate walk from the
// loop seeds for request expressions. The graph must be complete beforehand, since an edge added
// later would not be seen.
bool is_numeric(const std::string& type) {
  return type == "int" || type == "float";
}

}  // namespace

std::vector<bool> mark_unresolved_nodes(const QualifierContext& context) {
  std::vector<bool> marks(context.nodes.size(), false);
  for (NodeId n : context.unresolved_nodes) marks[n] = true;
  return marks;
}

SolvedQualifiers solve_qualifiers(const QualifierContext& context) {
  const std::size_t count = context.nodes.size();
  SolvedQualifiers out;
  out.qualifiers.resize(count);
  for (std::size_t i = 0; i < count; ++i) out.qualifiers[i] = context.nodes[i].base;
  out.unresolved = mark_unresolved_nodes(context);
  auto& solved = out.qualifiers;
  auto& unresolved = out.unresolved;
  // A node re-enters the queue only when its qualifier rises or its unresolved mark turns on, so the work is
  // bounded by a few passes over every edge, cycles included.
  std::deque<NodeId> queue;
  for (std::size_t i = 0; i < count; ++i) queue.push_back(static_cast<NodeId>(i));
  while (!queue.empty()) {
    NodeId p = queue.front();
    queue.pop_front();
    for (NodeId o : context.dependents[p]) {
      bool changed = false;
      // Qualifiers are ordered from const up to series and only ever rise here, which is why
      // cycles end: a Const node that depends on a Series one becomes Series and is queued once
      // more.
      if (solved[o] < solved[p]) {
        solved[o] = solved[p];
        changed = true;
      } else if (unresolved[p] && !unresolved[o]) {
        changed = true;
      }
      if (changed) {
        // Copied on a qualifier rise as well, so the branch above needs to handle only marks that
        // arrive without a rise.
        if (unresolved[p]) unresolved[o] = true;
        queue.push_back(o);
      }
    }
  }
  return out;
}

Result<std::vector<Qualifier>> verify_qualifiers(const QualifierContext& context) {
  if (!context.deferred_errors.empty()) {
    return EngineError("Duru qualifier error: " + context.deferred_errors.front());
  }
  for (const BoolNumericComparison& c : context.bool_numeric_comparisons) {
    // Read from the finished graph, so a type changed by a reassignment counts. A side with
    // unknown type passes; bool against int fails, int against float does not.
    const auto& l = context.nodes[c.left].type;
    const auto& r = context.nodes[c.right].type;
    if (l && r && ((*l == "bool" && is_numeric(*r)) || (*r == "bool" && is_numeric(*l)))) {
      return EngineError(
          "Duru v6 type error: cannot compare bool and numeric operands using == or != (expression " +
          std::to_string(c.id) + ")");
    }
  }
  std::vector<Qualifier> solved = solve_qualifiers(context).qualifiers;
  for (const QualifierRequirement& r : context.requirements) {
    // The max is the highest qualifier allowed: a limit of simple accepts const, input and simple
    // and rejects series.
    if (solved[r.node] > r.max) {
      return EngineError("Duru qualifier error: " + r.what + " requires " + qualifier_display_name(r.max) +
                         " or weaker; expression is " + qualifier_display_name(solved[r.node]));
    }
  }
  if (!context.request_nodes.empty()) {
    std::vector<bool> marked(context.nodes.size(), false);
    std::deque<NodeId> queue;
    for (NodeId n : context.loop_seeds) {
      marked[n] = true;
      queue.push_back(n);
    }
    while (!queue.empty()) {
      NodeId p = queue.front();
      queue.pop_front();
      for (NodeId o : context.dependents[p]) {
        // Marking before queueing lets each node in at most once, so a variable that depends on
        // itself cannot keep the walk going.
        if (marked[o]) continue;
        marked[o] = true;
        queue.push_back(o);
      }
    }
    for (NodeId n : context.request_nodes) {
      if (marked[n]) {
        return EngineError(
            "Duru request expression error: loop variables or mutable loop-local variables cannot be used in "
            "a "
            "request expression");
      }
    }
  }
  return solved;
}

}  // namespace duru

// Solving the fact graph of the division analysis by counting down each node's unmet requirements.
#include "analysis/division/fact_graph.hpp"

namespace duru::division {

// Always equals an empty list of requirements, so it becomes a list of one; Never absorbs
// additions, since nothing can make it hold.
void add_requirement(Requirement& requirement, NodeIndex node) {
  switch (requirement.kind) {
    case RequirementKind::Never:
      return;
    case RequirementKind::Always:
      requirement.kind = RequirementKind::AllOf;
      requirement.all_of.assign(1, node);
      return;
    case RequirementKind::AllOf:
      requirement.all_of.push_back(node);
      return;
  }
}

std::vector<bool> propagate_facts(const std::vector<FactNode>& nodes, Fact fact) {
  const std::size_t n = nodes.size();
  auto pick = [fact](const FactNode& node) -> const Requirement& {
    return fact == Fact::Constant ? node.constant : node.integer;
  };

  // Dependents as one flat list grouped by the node they wait on, so the graph costs two allocations.
  std::vector<std::size_t> first_dependent(n + 1, 0);
  std::vector<std::size_t> pending(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Requirement& r = pick(nodes[i]);
    if (r.kind != RequirementKind::AllOf) continue;
    pending[i] = r.all_of.size();
    // Counting into slot `waited + 1` lets the running sum below turn counts into start positions.
    // If node 1 waits on 0, and node 2 on 0 and 1, `first_dependent` becomes 0, 2, 3, 3 and
    // `dependents` becomes 1, 2, 2.
    for (NodeIndex waited : r.all_of) ++first_dependent[waited + 1];
  }
  for (std::size_t i = 0; i < n; ++i) first_dependent[i + 1] += first_dependent[i];
  std::vector<NodeIndex> dependents(first_dependent[n]);
  std::vector<std::size_t> fill(first_dependent.begin(), first_dependent.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const Requirement& r = pick(nodes[i]);
    if (r.kind != RequirementKind::AllOf) continue;
    // A node required twice, as in `x * x`, is listed twice and counted twice in `pending`, so the
    // countdown still ends at zero.
    for (NodeIndex waited : r.all_of) dependents[fill[waited]++] = i;
  }

  std::vector<bool> holds(n, false);
  std::vector<NodeIndex> stack;
  for (std::size_t i = 0; i < n; ++i) {
    const Requirement& r = pick(nodes[i]);
    if (r.kind == RequirementKind::Always || (r.kind == RequirementKind::AllOf && r.all_of.empty())) {
      stack.push_back(i);
    }
  }
  while (!stack.empty()) {
    NodeIndex top = stack.back();
    stack.pop_back();
    if (holds[top]) continue;
    holds[top] = true;
    for (std::size_t k = first_dependent[top]; k < first_dependent[top + 1]; ++k) {
      NodeIndex dependent = dependents[k];
      // Nodes in a cycle keep each other above zero, so they stay false. Never nodes are not in
      // `dependents`, so their zero count is not lowered.
      if (--pending[dependent] == 0) stack.push_back(dependent);
    }
  }
  return holds;
}

}  // namespace duru::division

// The fact graph of the division analysis: for each node, when its value is a constant and when an integer.
#pragma once

#include <cstddef>
#include <vector>

namespace duru::division {

using NodeIndex = std::size_t;

enum class RequirementKind : unsigned char { Never, Always, AllOf };

// When one fact holds for a node: never, always, or when it holds for every listed node (an empty list
// holds).
struct Requirement {
  RequirementKind kind = RequirementKind::Never;
  std::vector<NodeIndex> all_of;

  static Requirement never() { return {}; }
  static Requirement always() { return {RequirementKind::Always, {}}; }
  static Requirement all(std::vector<NodeIndex> nodes) { return {RequirementKind::AllOf, std::move(nodes)}; }
};

struct FactNode {
  Requirement constant;
  Requirement integer;
};

enum class Fact : unsigned char { Constant, Integer };

// Never stays never; always becomes "all of [node]"; a list gets the node appended (duplicates kept).
void add_requirement(Requirement& requirement, NodeIndex node);

// The least solution of one fact over all nodes: true exactly where a chain of requirements ends in nodes
// that hold unconditionally. Nodes that only support each other through a cycle stay false.
std::vector<bool> propagate_facts(const std::vector<FactNode>& nodes, Fact fact);

}  // namespace duru::division

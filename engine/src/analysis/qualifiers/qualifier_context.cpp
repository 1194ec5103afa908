// The working state of one qualifier analysis.
#include "analysis/qualifiers/qualifier_context.hpp"

#include <algorithm>

namespace duru {

// Keeps the lookups and tables that a qualifier analysis shares: names resolved through stacked
// scopes, call chains interned as numbers, and the side tables of the dependency graph. Edges and
// requirements added through the helpers here update the node data and its index together, so
// neither has to be rebuilt. A call context is created after its parent and so has the larger
// number, with 0 as the root of the tree.
const char* qualifier_display_name(Qualifier q) {
  switch (q) {
    case Qualifier::Const:
      return "const";
    case Qualifier::Input:
      return "input";
    case Qualifier::Simple:
      return "simple";
    case Qualifier::Series:
      return "series";
  }
  return "series";
}

std::optional<NodeId> ScopeStack::lookup(const std::string& name) const {
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    auto found = it->find(name);
    if (found != it->end()) return found->second;
  }
  if (base_) {
    auto found = base_->find(name);
    if (found != base_->end()) return found->second;
  }
  return std::nullopt;
}

std::optional<NodeId> ScopeStack::lookup_below_outermost(const std::string& name) const {
  // With a base, the snapshot is the outermost scope and every layer is searched; without one,
  // layers_[0] is outermost and is skipped.
  std::size_t skip = base_ ? 0 : 1;
  for (std::size_t i = layers_.size(); i > skip; --i) {
    auto found = layers_[i - 1].find(name);
    if (found != layers_[i - 1].end()) return found->second;
  }
  return std::nullopt;
}

std::shared_ptr<const Scope> ScopeStack::snapshot_outermost() const {
  if (base_) return base_;
  // Copying the scope keeps later bindings at the top level out of the snapshot.
  return std::make_shared<const Scope>(layers_.front());
}

ContextId CallContextTable::child(ContextId parent, ExprId call) {
  // The new number is the size before the append below, so a context's number is also its index in
  // entries_.
  auto [it, inserted] =
      children_.try_emplace(written_key(parent, call), static_cast<ContextId>(entries_.size()));
  if (inserted) entries_.emplace_back(parent, call);
  return it->second;
}

WrittenCallContext CallContextTable::expand(ContextId id) const {
  WrittenCallContext calls;
  // The walk runs from the innermost call up to the top level, so the list is reversed on return.
  for (; id != 0; id = entries_[id].first) calls.push_back(entries_[id].second);
  return WrittenCallContext(calls.rbegin(), calls.rend());
}

std::vector<std::uint32_t> CallContextTable::expansion_order() const {
  // The contexts form a tree under the top level; its preorder, children by call id, is the list order.
  const std::size_t count = entries_.size();
  std::vector<std::uint32_t> first_child(count + 1, 0);
  // Counting, then prefix sums, give context p the slots first_child[p] up to first_child[p + 1].
  // With parents 0, 0, 1 for contexts 1 to 3, the array ends as 0, 2, 3, 3, 3. Entry 0 is skipped
  // because it would count as its own child.
  for (std::size_t i = 1; i < count; ++i) ++first_child[entries_[i].first + 1];
  for (std::size_t i = 0; i < count; ++i) first_child[i + 1] += first_child[i];
  std::vector<ContextId> children(count > 0 ? count - 1 : 0);
  std::vector<std::uint32_t> filled(first_child.begin(), first_child.end() - 1);
  for (std::size_t i = 1; i < count; ++i) children[filled[entries_[i].first]++] = static_cast<ContextId>(i);
  for (std::size_t i = 0; i < count; ++i) {
    std::sort(children.begin() + first_child[i], children.begin() + first_child[i + 1],
              [&](ContextId a, ContextId b) { return entries_[a].second < entries_[b].second; });
  }
  std::vector<std::uint32_t> rank(count, 0);
  std::uint32_t next = 0;
  std::vector<ContextId> stack{0};
  while (!stack.empty()) {
    ContextId id = stack.back();
    stack.pop_back();
    rank[id] = next++;
    // Pushing from the last child back makes the one with the lowest call id pop first.
    for (std::uint32_t c = first_child[id + 1]; c > first_child[id]; --c) stack.push_back(children[c - 1]);
  }
  return rank;
}

QualifierContext new_qualifier_context() {
  return QualifierContext{};
}

std::uint32_t begin_graph_search(QualifierContext& context) {
  // Nodes added since the last search get mark 0, which no epoch equals.
  context.visit_marks.resize(context.nodes.size(), 0);
  if (++context.visit_epoch == 0) {
    // After a wrap every old mark could equal a new epoch.
    std::fill(context.visit_marks.begin(), context.visit_marks.end(), 0);
    context.visit_epoch = 1;
  }
  return context.visit_epoch;
}

void add_dependency(QualifierContext& context, NodeId node, NodeId dep) {
  context.nodes[node].deps.push_back(dep);
  context.dependents[dep].push_back(node);
}

void add_requirement(QualifierContext& context, std::string what, NodeId node, Qualifier max) {
  // The index keeps only the lowest bound, while the list below keeps each requirement with its
  // own text.
  auto [it, inserted] = context.requirement_max.emplace(node, max);
  if (!inserted && max < it->second) it->second = max;
  context.requirements.push_back(QualifierRequirement{std::move(what), node, max});
}

}  // namespace duru

namespace duru {

EngineError node_budget_error(const std::string& what, std::size_t budget) {
  return EngineError(what + " stopped at its node budget of " + std::to_string(budget) +
                     " nodes: the script's function calls expand too far");
}

}  // namespace duru

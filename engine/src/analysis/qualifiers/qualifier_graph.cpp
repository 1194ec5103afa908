// Small operations on the qualifier graph.
#include "analysis/qualifiers/qualifier_graph.hpp"

#include "syntax/text_queries.hpp"

namespace duru {

// Builds and queries the dependency graph, in which a node's id is its position in the nodes
// vector. A new node may depend only on nodes that already exist, because its id is written into
// their dependents lists before its own list is created. The deps are read for that before they
// are moved into the node. Edges added later can close cycles, which the reachability search has
// to survive.
NodeId add_node(QualifierContext& context, Qualifier base, std::vector<NodeId> deps,
                std::optional<std::string> type) {
  auto id = static_cast<NodeId>(context.nodes.size());
  for (NodeId dep : deps) context.dependents[dep].push_back(id);
  QualifierNode node;
  node.deps = std::move(deps);
  node.type = std::move(type);
  node.base = base;
  context.nodes.push_back(std::move(node));
  context.dependents.emplace_back();
  return id;
}

std::optional<std::string> node_type(const std::vector<QualifierNode>& nodes, NodeId node) {
  return nodes[node].type;
}

std::optional<std::string> argument_node_type(const std::vector<QualifierNode>& nodes,
                                              const std::vector<NodeId>& argument_nodes,
                                              std::size_t position) {
  // The position must be below the size of argument_nodes; it is not checked here.
  return node_type(nodes, argument_nodes[position]);
}

bool depends_on(QualifierContext& context, NodeId from, NodeId to) {
  if (from == to) return true;
  const std::uint32_t epoch = begin_graph_search(context);
  // An explicit stack keeps long dependency chains off the native stack.
  std::vector<NodeId> stack{from};
  context.visit_marks[from] = epoch;
  while (!stack.empty()) {
    NodeId n = stack.back();
    stack.pop_back();
    for (NodeId d : context.nodes[n].deps) {
      if (d == to) return true;
      if (context.visit_marks[d] == epoch) continue;
      // Marking on push, not on pop, puts a node on the stack at most once and ends the search on
      // cycles.
      context.visit_marks[d] = epoch;
      stack.push_back(d);
    }
  }
  return false;
}

std::optional<std::string> common_type(const std::optional<std::string>& a,
                                       const std::optional<std::string>& b) {
  if (!a || !b) return std::nullopt;
  if (*a == *b) return a;
  auto numeric = [](const std::string& t) { return t == "int" || t == "float"; };
  // The types differ here, so the pair is one int and one float, which widens to float.
  if (numeric(*a) && numeric(*b)) return std::string("float");
  return std::nullopt;
}

std::string normalize_type(std::string_view text) {
  std::string stripped = strip_whitespace(text);
  // The size test keeps size() - 2 from wrapping on short text. Only the last pair is rewritten:
  // "int[][]" becomes "array<int[]>".
  if (stripped.size() >= 2 && stripped.compare(stripped.size() - 2, 2, "[]") == 0) {
    return "array<" + stripped.substr(0, stripped.size() - 2) + ">";
  }
  return stripped;
}

std::optional<std::string> normalize_declared_type(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return normalize_type(std::string_view(*text));
}

std::optional<std::pair<std::size_t, const CallArg*>> find_expression_argument(
    const std::vector<CallArg>& arguments, std::size_t next) {
  for (std::size_t i = next; i < arguments.size(); ++i) {
    const CallArg& arg = arguments[i];
    // A named argument at position 2 counts only if its name is "expression".
    if (arg.name ? *arg.name == "expression" : i == 2) return std::make_pair(i, &arg);
  }
  return std::nullopt;
}

void collect_nonseries_captures(const std::map<std::string, NodeId>& captured,
                                const std::vector<Qualifier>& solved, std::set<std::string>& names) {
  for (const auto& [name, node] : captured) {
    if (solved[node] != Qualifier::Series) names.insert(name);
  }
}

}  // namespace duru

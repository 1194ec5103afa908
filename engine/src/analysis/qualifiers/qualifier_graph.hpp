// Small operations on the qualifier graph: appending nodes, node types, reachability, type joins and the
// request-call helpers shared by the pass and the overload analysis.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/qualifiers/qualifier_context.hpp"

namespace duru {

NodeId add_node(QualifierContext& context, Qualifier base, std::vector<NodeId> deps,
                std::optional<std::string> type);

std::optional<std::string> node_type(const std::vector<QualifierNode>& nodes, NodeId node);
std::optional<std::string> argument_node_type(const std::vector<QualifierNode>& nodes,
                                              const std::vector<NodeId>& argument_nodes,
                                              std::size_t position);

// Whether `to` is reachable from `from` along deps; a node reaches itself.
bool depends_on(QualifierContext& context, NodeId from, NodeId to);

// The type of a value that may come from either operand.
std::optional<std::string> common_type(const std::optional<std::string>& a,
                                       const std::optional<std::string>& b);

// The canonical form of a declared type: whitespace removed, a trailing "[]" written as "array<...>".
std::string normalize_type(std::string_view text);
std::optional<std::string> normalize_declared_type(const std::optional<std::string>& text);

// The argument that carries the expression of a request call, scanning from `next` (positions count every
// argument from 0): the first one named "expression" or positional at position 2.
std::optional<std::pair<std::size_t, const CallArg*>> find_expression_argument(
    const std::vector<CallArg>& arguments, std::size_t next);

// Adds every captured name whose node did not solve to series.
void collect_nonseries_captures(const std::map<std::string, NodeId>& captured,
                                const std::vector<Qualifier>& solved, std::set<std::string>& names);

}  // namespace duru

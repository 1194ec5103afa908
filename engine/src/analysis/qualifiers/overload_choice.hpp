// Which user declarations can take a call, and the choice among several that can.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/qualifiers/qualifier_context.hpp"

namespace duru {

// One argument of a call as the analysis sees it: a method call's receiver comes first, as a positional
// argument.
struct CallArgView {
  const std::optional<std::string>* name = nullptr;  // null or empty: positional
  const Expression* value = nullptr;

  bool is_named() const { return name && name->has_value(); }
  const std::string& arg_name() const { return **name; }
};

bool call_fits_declaration(bool method_call, const std::vector<QualifierNode>& nodes,
                           const std::vector<NodeId>& argument_nodes,
                           const std::vector<CallArgView>& arguments, const DeclaredFunction& record);

// The index into `candidates` of the declaration a call reaches, or nothing when the call stays unresolved.
// Reads the previous iteration's written qualifiers under the context's current call context.
std::optional<std::size_t> choose_overload(const QualifierContext& context,
                                           const std::vector<DeclaredFunction>& candidates,
                                           const std::vector<CallArgView>& arguments,
                                           const std::vector<NodeId>& argument_nodes);

// The parameter positions of `selected` declared "string" that have a "simple" and a "series" twin (and no
// "const" one) among the candidates of equal shape.
std::set<std::size_t> string_twin_positions(const std::vector<DeclaredFunction>& candidates,
                                            const DeclaredFunction& selected);

}  // namespace duru

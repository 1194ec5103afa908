// Qualifier and type inference of expressions: each expression becomes nodes of the qualifier graph.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/qualifiers/qualifier_context.hpp"

namespace duru {

// Adds the expression's nodes and returns the node of its value.
NodeId infer_qualifier(QualifierContext& context, const Expression& expr, ScopeStack& scopes);

// The node a name stands for: a binding, a field reached through a bound object, or a built-in variable.
NodeId resolve_name(QualifierContext& context, const std::string& name, const ScopeStack& scopes);

// Whether a declared type (as written) names a reference type: arrays, maps, drawings, user types.
bool is_reference_type(const std::vector<std::string>& user_type_names,
                       const std::optional<std::string>& text);

}  // namespace duru

// Solving the qualifier graph and the final checks that decide whether a script is acceptable.
#pragma once

#include <vector>

#include "analysis/qualifiers/qualifier_context.hpp"
#include "support/error.hpp"

namespace duru {

struct SolvedQualifiers {
  std::vector<Qualifier> qualifiers;  // per node: the strongest base it reaches
  std::vector<bool> unresolved;       // per node: whether it reaches a node of an unresolved call
};

std::vector<bool> mark_unresolved_nodes(const QualifierContext& context);
SolvedQualifiers solve_qualifiers(const QualifierContext& context);

// The solved qualifier of every node, or the first failure: a deferred error, a v6 bool/number comparison, a
// violated requirement, a request expression that depends on a loop variable, in that order.
Result<std::vector<Qualifier>> verify_qualifiers(const QualifierContext& context);

}  // namespace duru

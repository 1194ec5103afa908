// One expression at one requested bar, for values that depend on the previous bar and so cannot be computed
// column by column: a name reassigned from its own earlier values, and requested scalar state.
//
// The evaluation happens at `bar`; a history offset moves that bar back while the current bar stays. The self
// name reads the values already computed for bars before the current one (`computed`), and at the current
// bar or later the name's column from before the assignment (`previous`). Only scalar forms are known here;
// everything else is not handled.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "requests/requested_evaluator.hpp"

namespace duru {

struct SelfReference {
  std::string_view name;
  std::size_t current_bar = 0;
  const Column& previous;  // the name's column before the assignment
  const Column& computed;  // values being computed, valid for bars below current_bar
};

Result<std::optional<Value>> eval_requested_at_bar(Engine& engine, const Expression& expression, std::size_t bar,
                                                   const SelfReference& self, const RequestedSeries& context,
                                                   const RequestedScope& scope, unsigned depth);

// Whether the expression refers to the name: through its parts, and in a block through the values of its
// assignments, its conditions and its expression statements (not the branches of an if).
bool mentions_identifier(const Expression& expression, std::string_view name);

}  // namespace duru

// Builtin calls in a requested context, each computed over the whole requested series. The callee name is
// matched exactly as written against one table, built once; a name without a requested form is not handled.
#pragma once

#include <string_view>

#include "requests/requested_evaluator.hpp"

namespace duru {

RequestedOutcome eval_requested_builtin(Engine& engine, std::string_view name, const Expression& call,
                                        const RequestedSeries& context, const RequestedScope& scope,
                                        unsigned depth);

}  // namespace duru

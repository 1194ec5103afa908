// The calc_bars_count context check.
#include "requests/calc_bars_count_check.hpp"

namespace duru {

// Passes a call at once when it neither gives a count nor reads a limited dataset, and otherwise
// looks its expression and key up among the contexts the plan recorded.
Status check_calc_bars_count_context(const RequestPlan& plan, std::span<const CallArg> args, RequestForm form,
                                     const RequestKey& key, bool dataset_bound, std::uint64_t count) {
  const bool limited = plan.count_limits.contains(key);
  if (find_calc_bars_count_arg(args, form) == nullptr && !limited) return {};
  if (!dataset_bound) return EngineError("calc_bars_count currently requires an explicit imported requested dataset");
  static constexpr const char* kContext =
      "unsupported calc_bars_count context: request symbol/timeframe/count must be resolved by static or bounded "
      "chronological metadata analysis; unresolved dynamic contexts are not silently ignored";
  const Expression* expression = find_request_expression_arg(args, false);
  // A call that gives a count for a key without a planned limit ends here.
  if (expression == nullptr || !limited) return EngineError(kContext);
  auto it = plan.count_contexts.find(CountContext{expression->id, key});
  // Each expression and key pair holds a set of counts: if 100 and 200 were planned, either passes
  // and 150 is refused.
  if (it == plan.count_contexts.end() || !it->second.contains(count)) return EngineError(kContext);
  return {};
}

}  // namespace duru

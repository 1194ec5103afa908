// Resolved request calls and the shared argument rules of planning.
#include "requests/planning/planned_requests.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "builtins/core/builtin_call.hpp"
#include "support/time/timeframe.hpp"

namespace duru {

// Collects the dataset keys and bar counts found by planning and turns them into the request plan.
// Each resolved call goes through record, which raises the key's maximum, keeps explicit_count set
// once any call sets it, and adds the count to the set of its expression and key. merge joins two
// passes by the same rules, and store_planned_requests copies the result into the plan.
void PlannedRequests::record(const RequestKey& key, ExprId expression, std::uint64_t count, bool explicit_count) {
  RequestKeyUse& use = keys[key];
  use.max_count = std::max(use.max_count, count);
  use.explicit_count = use.explicit_count || explicit_count;
  contexts[CountContext{expression, key}].insert(count);
}

// Maximum, logical or and set union make the result independent of merge order, and merging the
// same findings twice changes nothing.
void PlannedRequests::merge(const PlannedRequests& other) {
  for (const auto& [key, use] : other.keys) {
    RequestKeyUse& mine = keys[key];
    mine.max_count = std::max(mine.max_count, use.max_count);
    mine.explicit_count = mine.explicit_count || use.explicit_count;
  }
  for (const auto& [context, counts] : other.contexts) contexts[context].insert(counts.begin(), counts.end());
}

const Expression* find_request_symbol_arg(std::span<const CallArg> args) {
  return named_else_positional(args, "symbol", 0);
}

const Expression* find_request_timeframe_arg(std::span<const CallArg> args) {
  if (const Expression* e = named_else_positional(args, "timeframe", 1)) return e;
  return find_named_arg(args, "resolution");
}

// The upper bound is 2^64 itself, because 2^64 - 1 has no exact double and casting a value of 2^64
// or more is undefined. So 300 passes, while 300.5, 0 and NaN give nothing.
std::optional<std::uint64_t> planned_count(double count) {
  if (!std::isfinite(count) || count != std::trunc(count) || count < 1 || count >= 18446744073709551616.0)
    return std::nullopt;
  return static_cast<std::uint64_t>(count);
}

RequestKey planned_request_key(std::string_view symbol, std::string_view timeframe, std::string_view chart_symbol,
                               std::string_view chart_timeframe) {
  // The chart's timeframe is normalised too, so leaving the timeframe empty and spelling out the
  // chart's give the same key.
  return RequestKey{std::string(symbol.empty() ? chart_symbol : symbol),
                    normalize_timeframe(timeframe.empty() ? chart_timeframe : timeframe)};
}

void store_planned_requests(const PlannedRequests& found, RequestPlan& plan) {
  plan.request_keys = found.keys;
  plan.count_contexts = found.contexts;
  // plan_request_history may store twice into one plan, so old limits must go before emplace,
  // which would keep an existing entry.
  plan.count_limits.clear();
  for (const auto& [key, use] : found.keys)
    if (use.explicit_count) plan.count_limits.emplace(key, use.max_count);
}

}  // namespace duru

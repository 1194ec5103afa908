// The request calls a planning pass has resolved, and the argument rules both passes share.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include "requests/request_plan.hpp"
#include "syntax/ast.hpp"

namespace duru {

// What one planning pass found: every dataset a resolved request call reads, and every count planned per
// request expression and dataset.
struct PlannedRequests {
  std::map<RequestKey, RequestKeyUse> keys;
  std::map<CountContext, std::set<std::uint64_t>> contexts;

  // One resolved call: `explicit_count` tells whether the call passed calc_bars_count.
  void record(const RequestKey& key, ExprId expression, std::uint64_t count, bool explicit_count);
  // Adds everything `other` found.
  void merge(const PlannedRequests& other);
};

// The symbol argument of a request call: named "symbol", else the first positional argument.
const Expression* find_request_symbol_arg(std::span<const CallArg> args);

// The timeframe argument: named "timeframe", else the second positional argument, else named "resolution".
const Expression* find_request_timeframe_arg(std::span<const CallArg> args);

// A calc_bars_count a planner accepts: a finite whole number from 1 to below 2^64.
std::optional<std::uint64_t> planned_count(double count);

// The dataset a call names: an empty symbol or timeframe stands for the chart's; the timeframe is normalised.
RequestKey planned_request_key(std::string_view symbol, std::string_view timeframe, std::string_view chart_symbol,
                               std::string_view chart_timeframe);

// The plan's view of what was found: the keys, their contexts, and the limits of the keys some call counted
// explicitly.
void store_planned_requests(const PlannedRequests& found, RequestPlan& plan);

}  // namespace duru

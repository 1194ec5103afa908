// What request planning learns before the first bar about the datasets the script's request calls read, and
// how many bars of history each may ask for. The plan is built once per engine and only read afterwards: the
// requested-series cache keeps at most the planned count of supplied bars, and a request call that limits
// its history is honoured only when the plan saw exactly that call, count and dataset.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "syntax/ast.hpp"

namespace duru {

// The calc_bars_count a request call without one counts as.
inline constexpr std::uint64_t kDefaultCalcBarsCount = 100000;

// The dataset a request reads: the symbol and the normalised timeframe, both compared byte for byte.
struct RequestKey {
  std::string symbol;
  std::string timeframe;
  friend auto operator<=>(const RequestKey&, const RequestKey&) = default;
};

// A request expression (the ExprId of the node passed as the call's expression) on one dataset.
struct CountContext {
  ExprId expression = 0;
  RequestKey key;
  friend auto operator<=>(const CountContext&, const CountContext&) = default;
};

struct RequestKeyUse {
  std::uint64_t max_count = 0;  // the largest calc_bars_count recorded for the key
  bool explicit_count = false;  // some recorded call on the key passed calc_bars_count
};

struct RequestPlan {
  std::map<RequestKey, std::uint64_t> count_limits;  // keys with an explicit count: their max_count
  std::map<CountContext, std::set<std::uint64_t>> count_contexts;
  std::map<RequestKey, RequestKeyUse> request_keys;
  bool unresolved = false;
};

}  // namespace duru

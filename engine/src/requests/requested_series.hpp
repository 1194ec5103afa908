// One requested dataset aligned to the chart: the bars of another timeframe (supplied with the run, or the
// chart's own candles aggregated to that timeframe) and, for every chart candle, the requested bar it falls
// in. Which requested bar a chart bar may read follows request.security's look-ahead rule: with look-ahead
// off, only a bar that has closed by the chart bar's close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "interpreter/engine_state.hpp"
#include "requests/request_plan.hpp"
#include "support/error.hpp"

namespace duru {

inline constexpr std::size_t kNoRequestedBar = std::numeric_limits<std::size_t>::max();

struct RequestedSeries {
  bool supplied = false;  // from a bound dataset; false when aggregated from the chart's candles
  std::optional<double> min_tick;
  std::vector<RequestedBar> bars;  // in time order
  // Per chart candle present when the series was built: the index of its requested bar, or kNoRequestedBar.
  std::vector<std::size_t> chart_positions;
  RequestKey key;
  std::optional<std::string> timezone;  // supplied series only
  std::optional<std::string> currency;  // supplied series only
};

// Builds the series of a key: from the dataset bound for it (kept to the planned count when the plan limits
// the key), else, for the chart symbol, by aggregating the chart's candles in UTC. A key naming neither fails
// with "requested dataset disappeared"; time errors are returned.
Result<RequestedSeries> build_requested_series(const Engine& engine, const RequestPlan& plan,
                                               const RequestKey& key);

// The number of bars (a prefix, bars being in time order) that open before `time`.
std::size_t lower_bound_by_time(const std::vector<RequestedBar>& bars, std::int64_t time);

// The number of bars (a prefix) that close no later than `time`.
std::size_t upper_bound_by_time(const std::vector<RequestedBar>& bars, std::int64_t time);

// The requested bar that chart bar `chart_index`, closing at `chart_close`, reads; nothing when none may be.
std::optional<std::size_t> requested_bar_index(const RequestedSeries& series, bool lookahead,
                                               std::uint64_t chart_index, std::int64_t chart_close);

}  // namespace duru

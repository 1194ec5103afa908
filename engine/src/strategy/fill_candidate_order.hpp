// The order in which the orders of one bar fill: the comparison of open-pass candidates by where they fill on
// the bar's path, and the sort key of the close pass under the rule FIFO, with the small tables both consult.
//
// The comparison is not guaranteed to be transitive (its rules look at different fields for different
// pairs), so candidates are sorted only with the stable merge sort, which stays safe with any answers.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "strategy/strategy_state.hpp"

namespace duru {

// What the candidate comparison consults, built from the open trades and the candidates before a sort.
struct FillOrderTables {
  bool fifo = false;
  std::vector<std::pair<std::string, TradeDirection>> open_trade_sides;
  std::unordered_set<std::uint64_t> same_point_entries;  // queue indexes
  std::vector<std::pair<std::int64_t, TradeDirection>> reversal_entries;
};

FillOrderTables build_fill_order_tables(const StrategyState& state, const std::vector<FillCandidate>& candidates);

// Negative when a fills before b, positive when after, 0 for the same candidate.
int compare_fill_candidates(const FillCandidate& a, const FillCandidate& b, const FillOrderTables& tables);

// Sorts candidates [from, end) stably by compare_fill_candidates.
void sort_fill_candidates(std::vector<FillCandidate>& candidates, std::size_t from, const FillOrderTables& tables);

// What the close pass's sort key consults under the rule FIFO.
struct CloseOrderTables {
  std::set<std::pair<std::int64_t, TradeDirection>> closed_sides;
  struct SameTime {
    bool all_plain = true, has_long = false, has_short = false;
  };
  std::unordered_map<std::int64_t, SameTime> same_time_orders;
};

CloseOrderTables build_close_order_tables(const StrategyState& state, const std::vector<StrategyOrder>& orders);

// (created_at, class, side): lowest first.
std::tuple<std::int64_t, std::uint8_t, std::uint8_t> close_order_sort_key(const StrategyOrder& order,
                                                                          const CloseOrderTables& tables);

}  // namespace duru

// Which "/" nodes are integer divisions, per analysis unit (the script, or one followed user-function call).
#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "syntax/ast.hpp"

namespace duru {

// The unit of a call the analysis did not follow; never below the length of `units`.
inline constexpr std::size_t kAbsentDivisionUnit = std::numeric_limits<std::size_t>::max();

struct DivisionAnalysis {
  // Per unit, the ids of the "/" nodes that truncate toward zero when evaluated in that unit. Unit 0 is the script.
  std::vector<std::set<ExprId>> units;
  // (calling unit, call node id) -> unit of the called function's body.
  std::map<std::pair<std::size_t, ExprId>, std::size_t> call_units;
};

// The analysis of a program; empty for versions other than 3, 4 and 5. Never fails.
DivisionAnalysis analyze_division(const Program& program);

// True only when `unit` is below the number of units and that unit's set holds `id`.
bool is_integer_division(const DivisionAnalysis& analysis, std::size_t unit, ExprId id);

// The unit that runs the call, or kAbsentDivisionUnit.
std::size_t division_unit_for_call(const DivisionAnalysis& analysis, std::size_t unit, ExprId call_id);

}  // namespace duru

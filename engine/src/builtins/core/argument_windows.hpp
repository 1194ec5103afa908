// Windows of an argument's recent values (oldest first, the current bar last) and the current true range.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "syntax/ast.hpp"
#include "interpreter/engine_state.hpp"
#include "interpreter/name_table.hpp"
#include "support/error.hpp"

namespace duru {

// The last n values of an expression as numbers: n - 1 past values then the current one, Na as NaN, nothing
// skipped. Nothing when n is 0 or fewer than n - 1 past values exist; the first evaluation or coercion
// error otherwise. The expression is evaluated whenever n is not 0.
Result<std::optional<std::vector<double>>> collect_expression_window(Engine& engine, const Expression& source,
                                                                     std::uint64_t n);

// The same for a series or variable name: the current value of the name and every stored past value of its
// history (a name without a history can serve only n = 1).
Result<std::optional<std::vector<double>>> collect_named_series_window(Engine& engine, NameId name,
                                                                       std::uint64_t n);

// The larger of two numbers where a NaN operand is passed over (NaN only when both are NaN).
inline double larger_passing_nan(double a, double b) {
  if (a != a) return b;
  if (b != b) return a;
  return a > b ? a : b;
}

// max(high - low, |high - previous close|, |low - previous close|), passing over NaN operands; high - low
// alone when there is no previous close or it is na. NaN only when every candidate is NaN.
Result<double> current_true_range(Engine& engine);

}  // namespace duru

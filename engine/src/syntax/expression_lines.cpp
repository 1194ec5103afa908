// Finding the line of an expression node.
#include "syntax/expression_lines.hpp"

#include <algorithm>
#include <iterator>

namespace duru {

unsigned expression_line(const ExpressionLines& lines, ExprId id) {
  auto after = std::upper_bound(lines.begin(), lines.end(), id,
                                [](ExprId wanted, const ExpressionLine& entry) { return wanted < entry.first_id; });
  return after == lines.begin() ? 0 : std::prev(after)->line_number;
}

}  // namespace duru

// Series references of live requests.
#include "live/live_series_reference.hpp"

#include <algorithm>

#include "interpreter/builtin_names.hpp"

namespace duru {

// Recognises the series expressions a live request may carry and finds how far back they read,
// with both functions relying on `builtin_series_ref` for single expressions and tuple elements
// alike.
bool is_series_reference(const Expression& expression) {
  if (const auto* tuple = expression.get_if<TupleLiteral>()) {
    return std::all_of(tuple->elements.begin(), tuple->elements.end(),
                       [](const Expression& element) { return builtin_series_ref(element).has_value(); });
  }
  return builtin_series_ref(expression).has_value();
}

std::uint64_t max_series_history_offset(const Expression& expression) {
  std::uint64_t largest = 0;
  if (const auto* tuple = expression.get_if<TupleLiteral>()) {
    for (const Expression& element : tuple->elements) {
      // Elements that are not references are skipped; offsets 0, 3 and 1 give 3.
      if (const auto ref = builtin_series_ref(element)) largest = std::max(largest, ref->offset);
    }
    return largest;
  }
  const auto ref = builtin_series_ref(expression);
  return ref ? ref->offset : 0;
}

}  // namespace duru

// Orderings of script values for sorting.
#include "values/value_order.hpp"

#include <cmath>

namespace duru {

namespace {

// -1, 0 or 1 for the ascending order of sort_value_less.
int compare_ascending(const Value& a, const Value& b) {
  const bool na_a = is_na_for_order(a), na_b = is_na_for_order(b);
  // The na test must precede the number comparison: NaN is neither below nor above a number, so it
  // would otherwise tie with every one. A lone na in a gives 1, which places a after b.
  if (na_a || na_b) return na_a == na_b ? 0 : (na_a ? 1 : -1);
  if (a.is_string() && b.is_string()) {
    const int c = a.as_text().compare(b.as_text());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (a.is_number() && b.is_number()) {
    const double x = a.as_number(), y = b.as_number();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  return 0;
}

}  // namespace

bool is_na_for_order(const Value& value) { return value.is_na() || (value.is_number() && std::isnan(value.as_number())); }

bool sort_value_less(std::span<const Value> values, bool descending, std::size_t i, std::size_t j) {
  const int c = compare_ascending(values[i], values[j]);
  // Testing the opposite sign, rather than negating the ascending answer, keeps ties false in both
  // directions.
  return descending ? c > 0 : c < 0;
}

bool matrix_value_less(std::span<const Value> values, std::size_t i, std::size_t j) {
  const Value& a = values[i];
  const Value& b = values[j];
  const bool na_a = is_na_for_order(a), na_b = is_na_for_order(b);
  // When both are na this gives false, so neither goes before the other; past this line b is known
  // not to be na.
  if (na_b) return !na_a;
  if (na_a) return false;
  if (a.is_string() && b.is_string()) return a.as_text() < b.as_text();
  if (a.is_number() && b.is_number()) return a.as_number() < b.as_number();
  return false;
}

}  // namespace duru

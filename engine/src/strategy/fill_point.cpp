// Path order of fill points.
#include "strategy/fill_point.hpp"

#include <compare>

namespace duru {

namespace {
// Ranks two fill points by reducing each comparison to -1, 0 or 1, moving on to the next field
// only on 0.
int sign(std::strong_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }
}  // namespace

int compare_fill_points(const FillPoint& a, const FillPoint& b) {
  if (a.segment != b.segment) return a.segment < b.segment ? -1 : 1;
  if (int c = sign(std::strong_order(a.fraction, b.fraction))) return c;
  return sign(std::strong_order(a.price, b.price));
}

}  // namespace duru

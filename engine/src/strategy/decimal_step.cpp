// Finding a price step's decimal form.
#include "strategy/decimal_step.hpp"

#include <cmath>

namespace duru {

// Tries the scales 1, 10, 100 and so on: 0.25 stops at 100 with whole 25. Without a match, scaled
// stays false.
DecimalStep decimal_step(double step) {
  DecimalStep d;
  d.step = step;
  double scale = 1;
  for (int i = 0; i <= 12; ++i, scale *= 10) {
    double scaled = step * scale;
    double m = std::round(scaled);
    // The lower bound stops a tiny step such as 1e-10 from matching as 0 at scale 1.
    if (m >= 1 && std::fabs(scaled - m) <= 1e-9) {
      d.whole = m;
      d.scale = scale;
      d.scaled = true;
      return d;
    }
  }
  return d;
}

}  // namespace duru

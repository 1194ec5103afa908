// A price step in decimal form: the whole number and the power of ten it is, so that whole numbers of steps
// such as 3 x 0.1 come out as the written 0.3.
#pragma once

#include <limits>

namespace duru {

struct DecimalStep {
  double step = std::numeric_limits<double>::quiet_NaN();  // the step the form was found for
  double whole = 0;  // step == whole / scale when `scaled`
  double scale = 1;
  bool scaled = false;
};

// The smallest power of ten up to 10^12 that makes `step` whole within 1e-9, and that whole number.
DecimalStep decimal_step(double step);

// n steps: n * whole / scale, or n * step when no power of ten made the step whole.
inline double decimal_steps(const DecimalStep& d, double n) { return d.scaled ? n * d.whole / d.scale : n * d.step; }

}  // namespace duru

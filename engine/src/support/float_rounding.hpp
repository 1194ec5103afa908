// std::round answered inline for the values that have a fraction.
//
// Without SSE4.1 the compiler cannot inline round(), so every call goes to the library and spills the
// caller's floating-point registers around it; the excursions round a price to the tick at every corner of
// every bar with a trade open. Below 2^52 the conversion to a 64-bit integer truncates exactly and the
// fraction x - trunc(x) is exact, so half-away-from-zero rounding is one comparison away; the sign is put
// back last so that -0.3 gives -0.0 as the library does. Larger magnitudes are whole already, and they,
// the infinities and NaN go to the library, so the result is the library's bit for bit.
#pragma once

#include <cmath>
#include <cstdint>

namespace duru {

inline double round_inline(double x) {
  if (std::fabs(x) < 4503599627370496.0) {  // 2^52; false for NaN
    double t = static_cast<double>(static_cast<std::int64_t>(x));
    if (std::fabs(x - t) >= 0.5) t += std::copysign(1.0, x);
    return std::copysign(t, x);
  }
  return std::round(x);
}

}  // namespace duru

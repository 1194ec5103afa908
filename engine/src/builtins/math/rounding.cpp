// Decimal-place and step rounding.
#include "builtins/math/rounding.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "support/decimal_to_double.hpp"

namespace duru {

namespace {

Value number_or_na(double r) {
  return std::isnan(r) ? Value::na() : Value::number(r);
}

// Rounds finite, non-zero x at `places` digits after the point on its shortest round-trip digits.
double round_decimal_digits(double x, unsigned places) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::scientific);
  if (ec != std::errc()) return x;
  // buffer holds "d[.ddd]e[+-]XX": the digits D and the exponent E of D0.D1D2... x 10^E.
  std::string digits;
  const char* p = buffer;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits.push_back(*p);
  // The exponent runs to the end of the written characters (the buffer is not terminated).
  int exponent = 0;
  const char* e = p + 1;
  if (e < end && *e == '+') ++e;
  std::from_chars(e, end, exponent);
  // Digits kept: those down to the last of `places` digits after the point.
  const long long keep = static_cast<long long>(exponent) + 1 + places;
  if (keep >= static_cast<long long>(digits.size())) return x;  // nothing beyond the last place
  const bool up = keep >= 0 && digits[static_cast<std::size_t>(keep)] >= '5';
  std::string kept = keep > 0 ? digits.substr(0, static_cast<std::size_t>(keep)) : std::string();
  if (up) {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
    if (i == 0)
      kept.insert(kept.begin(), '1');
    else
      ++kept[i - 1];
  }
  if (kept.empty() || kept.find_first_not_of('0') == std::string::npos) return std::copysign(0.0, x);
  // The kept digits are a whole number of units of 10^-places.
  std::string text = kept + "e-" + std::to_string(places);
  double r = decimal_to_double(text);
  return std::signbit(x) ? -r : r;
}

}  // namespace

Result<Value> round_to_precision(double x, double precision) {
  if (std::isnan(precision)) return Value::na();
  if (precision < 0 || precision > 100)
    return EngineError("math.round() precision must be between 0 and 100");
  const unsigned places = static_cast<unsigned>(precision);
  double r;
  if (places == 0 || !std::isfinite(x) || x == 0)
    r = places == 0 ? std::round(x) : x;
  else
    r = round_decimal_digits(x, places);
  return number_or_na(r);
}

Value round_to_step(double x, double step) {
  double r = x;
  if (step > 0 && std::isfinite(step)) {
    const double q = x / step;
    const double t = std::trunc(q);
    if (std::isfinite(q) && std::fabs(std::fabs(x - step * t) - 0.5 * step) <= 1e-10 * step)
      r = step * (q > 0 ? t + 1 : t - 1);
    else
      r = step * std::round(q);
  }
  return number_or_na(r);
}

}  // namespace duru

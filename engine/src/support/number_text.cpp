// The one formatter for number texts the system prints or stores.
#include "support/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace duru {

namespace {

// A finite value: exponent form below `smallest_plain` and from 1e16 on, plain decimal between.
void append_finite(std::string& out, double value, double smallest_plain) {
  char buf[64];
  double magnitude = std::fabs(value);
  // A whole number from 1 up to 2^53 has its integer digits as its shortest fixed form: they are written by
  // the integer conversion, much cheaper than the shortest-digits search (zero keeps the general path, which
  // writes its sign).
  if (magnitude >= 1 && magnitude < 9007199254740992.0 && value == std::trunc(value)) {
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value));
    out.append(buf, static_cast<std::size_t>(res.ptr - buf));
    out += ".0";
    return;
  }
  if (value != 0.0 && (magnitude < smallest_plain || magnitude >= 1e16)) {
    // to_chars writes "1.5e-05" or "1e+16"; the exponent is rewritten without sign padding or "+".
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    char* e = static_cast<char*>(std::memchr(buf, 'e', static_cast<std::size_t>(res.ptr - buf)));
    out.append(buf, static_cast<std::size_t>(e - buf));
    out.push_back('e');
    const char* p = e + 1;
    if (*p == '-') out.push_back('-');
    if (*p == '+' || *p == '-') ++p;
    while (p + 1 < res.ptr && *p == '0') ++p;
    out.append(p, static_cast<std::size_t>(res.ptr - p));
    return;
  }
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::size_t n = static_cast<std::size_t>(res.ptr - buf);
  out.append(buf, n);
  if (std::memchr(buf, '.', n) == nullptr) out += ".0";
}

}  // namespace

void append_number(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  append_finite(out, value, 1e-4);
}

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  append_finite(out, value, 1e-5);
}

std::string format_number(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

void append_shortest_decimal(std::string& out, double value) {
  if (std::isnan(value) || std::isinf(value)) {
    append_number(out, value);
    return;
  }
  // Scientific form gives the shortest digits and their exponent: "d.ddde+XX" or "de-XX".
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  const char* end = res.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[32];
  std::size_t count = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[count++] = *p;
  // The exponent after 'e' (the buffer is not terminated, so it is read only up to the end).
  const char* q = p + 1;
  bool negative = q < end && *q == '-';
  if (q < end && (*q == '-' || *q == '+')) ++q;
  int exponent = 0;
  for (; q < end; ++q) exponent = exponent * 10 + (*q - '0');
  if (negative) exponent = -exponent;
  // The value is 0.d1d2...dk times 10^(exponent + 1).
  long point = static_cast<long>(exponent) + 1;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits, count);
  } else if (static_cast<std::size_t>(point) >= count) {
    out.append(digits, count);
    out.append(static_cast<std::size_t>(point) - count, '0');
  } else {
    out.append(digits, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits + point, count - static_cast<std::size_t>(point));
  }
}

std::string shortest_decimal_text(double value) {
  std::string out;
  append_shortest_decimal(out, value);
  return out;
}

}  // namespace duru

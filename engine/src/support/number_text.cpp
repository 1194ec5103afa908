// The one formatter for number texts the system prints or stores.
#include "support/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/shortest_digits.hpp"

namespace duru {

namespace {

// The `count` digits of `significand` with a point after the first `whole` of them (1 to 16), left off
// when no digit follows it; the position after the text. The digits are written in place, then those after
// the point (at most 16, as a double has at most 17 shortest digits) are moved one place to the right by
// fixed-size copies, which stay inline where a copy of any length would be a library call: the text ends
// at most 25 bytes past `out`.
char* write_digits_with_point(char* out, std::uint64_t significand, int count, int whole) {
  char* const end = write_decimal_digits(out, significand, count);
  if (whole == count) return end;
  char* const point = out + whole;
  if (count - whole > 8)
    std::memmove(point + 1, point, 16);
  else
    std::memmove(point + 1, point, 8);
  *point = '.';
  return end + 1;
}

// The plain text of a magnitude's shortest digits: the point placed by the exponent, zeros filled in before
// or after the digits, and ".0" after a whole number.
[[gnu::always_inline]] inline char* write_plain(char* out, const ShortestDecimal& decimal) {
  if (decimal.exponent >= 0) {
    out = write_decimal_digits(out, decimal.significand);
    std::memset(out, '0', static_cast<std::size_t>(decimal.exponent));
    out += decimal.exponent;
    std::memcpy(out, ".0", 2);
    return out + 2;
  }
  const int count = decimal_digit_count(decimal.significand);
  const int point = count + decimal.exponent;  // digits before the point
  // With a negative exponent at least one digit follows the point.
  if (point > 0) return write_digits_with_point(out, decimal.significand, count, point);
  std::memcpy(out, "0.", 2);
  out += 2;
  std::memset(out, '0', static_cast<std::size_t>(-point));
  return write_decimal_digits(out + (-point), decimal.significand, count);
}

// A finite value: exponent form below `smallest_plain` and from 1e16 on, plain decimal between; the
// position after the text, at most kNumberTextBytes past `out`.
[[gnu::always_inline]] inline char* write_finite(char* out, double value, double smallest_plain) {
  const double magnitude = std::fabs(value);
  // The sign of a negative value (-0 included) without a branch: the byte is written either way, and kept
  // only then.
  *out = '-';
  out += std::signbit(value) ? 1 : 0;
  // From 1 up to below 1e16 the text is plain whatever the threshold below, and the value is not zero: the
  // figures a backtest prints mostly are, so they are told apart first.
  if (magnitude >= 1 && magnitude < 1e16) {
    // A whole number up to 2^53 has its integer digits as its shortest fixed form: they are written by the
    // integer conversion, much cheaper than the shortest-digits search. Below 2^53 the conversion to an
    // integer and back is exact for whole values only.
    if (magnitude < 9007199254740992.0) {
      const auto whole = static_cast<std::int64_t>(magnitude);
      if (static_cast<double>(whole) == magnitude) {
        out = write_decimal_digits(out, static_cast<std::uint64_t>(whole));
        std::memcpy(out, ".0", 2);
        return out + 2;
      }
    }
    return write_plain(out, shortest_decimal(magnitude));
  }
  if (magnitude == 0.0) {
    std::memcpy(out, "0.0", 3);
    return out + 3;
  }
  const ShortestDecimal decimal = shortest_decimal(magnitude);
  if (magnitude >= smallest_plain && magnitude < 1e16) return write_plain(out, decimal);
  // "d.ddde-X": the exponent without a sign for positive ones and without padding.
  const int count = decimal_digit_count(decimal.significand);
  out = write_digits_with_point(out, decimal.significand, count, 1);
  *out++ = 'e';
  int exponent = decimal.exponent + count - 1;
  if (exponent < 0) {
    *out++ = '-';
    exponent = -exponent;
  }
  return write_decimal_digits(out, static_cast<std::uint64_t>(exponent));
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
  char text[kNumberTextBytes];
  out.append(text, write_finite(text, value, 1e-4));
}

char* write_json_number(char* out, double value) {
  if (!std::isfinite(value)) {
    std::memcpy(out, "null", 4);
    return out + 4;
  }
  return write_finite(out, value, 1e-5);
}

void append_json_number(std::string& out, double value) {
  char text[kNumberTextBytes];
  out.append(text, write_json_number(text, value));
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

// The shortest digits and the number texts built on them, checked against std::to_chars over every binary
// exponent, the edges of the interval rules and many random bit patterns.
#include "support/shortest_digits.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/number_text.hpp"

namespace duru {
namespace {

double from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// The digits and exponent std::to_chars gives for a positive finite value, trailing zeros removed.
ShortestDecimal library_digits(double value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  ShortestDecimal d;
  int fraction_digits = 0;
  for (; *p != 'e'; ++p) {
    if (*p == '.') continue;
    if (p > buf + 1) ++fraction_digits;
    d.significand = d.significand * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exponent);
  d.exponent = exponent - fraction_digits;
  while (d.significand % 10 == 0) {
    d.significand /= 10;
    ++d.exponent;
  }
  return d;
}

// The number texts as std::to_chars lays them out, with the system's own exponent form ("1e16", "1.5e-5") and
// ".0" after whole plain numbers: what the formatter must write byte for byte.
std::string library_text(double value, double smallest_plain, bool json) {
  if (!std::isfinite(value)) return json ? "null" : std::isnan(value) ? "NaN" : value < 0 ? "-inf" : "inf";
  char buf[400];
  const double magnitude = std::fabs(value);
  if (value != 0.0 && (magnitude < smallest_plain || magnitude >= 1e16)) {
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string text(buf, res.ptr);
    const std::size_t e = text.find('e');
    std::string exponent = text.substr(e + 1);
    const bool negative = exponent[0] == '-';
    exponent.erase(0, 1);
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    return text.substr(0, e) + "e" + (negative ? "-" : "") + exponent;
  }
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string text(buf, res.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

void expect_like_the_library(double value) {
  const double magnitude = std::fabs(value);
  if (std::isfinite(value) && magnitude != 0) {
    const ShortestDecimal got = shortest_decimal(magnitude);
    const ShortestDecimal want = library_digits(magnitude);
    ASSERT_EQ(got.significand, want.significand) << std::bit_cast<std::uint64_t>(value);
    ASSERT_EQ(got.exponent, want.exponent) << std::bit_cast<std::uint64_t>(value);
  }
  std::string json;
  append_json_number(json, value);
  ASSERT_EQ(json, library_text(value, 1e-5, true)) << std::bit_cast<std::uint64_t>(value);
  ASSERT_EQ(format_number(value), library_text(value, 1e-4, false)) << std::bit_cast<std::uint64_t>(value);
}

TEST(ShortestDigits, MatchTheLibraryAtEveryBinaryExponent) {
  // Each exponent with the smallest, next, largest and a mixed fraction: the gap below a power of two is
  // half as wide, and the scaling changes with the exponent, so every row of the powers' table is used.
  for (std::uint64_t biased = 0; biased < 2047; ++biased) {
    for (std::uint64_t fraction : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, (std::uint64_t{1} << 52) - 1,
                                   std::uint64_t{0x5555555555555}, std::uint64_t{0x8000000000000}}) {
      const double value = from_bits((biased << 52) | fraction);
      expect_like_the_library(value);
      expect_like_the_library(-value);
    }
  }
}

TEST(ShortestDigits, MatchTheLibraryAtDecimalEdges) {
  std::vector<double> values = {0.0, -0.0, 5e-324, 1e-323, std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(), 0.1 + 0.2, 2.6, 9007199254740993.0,
                                1e23, 5e-5, 4.35, 0.3, 2.0 / 3.0, std::nan(""),
                                std::numeric_limits<double>::infinity()};
  // The powers of ten (where the digit count and the plain/exponent thresholds change) and their neighbours,
  // and the halves between whole numbers near 2^53.
  for (int e = -323; e <= 308; ++e) {
    // strtod also gives the subnormal ones (with ERANGE, which is of no concern here).
    const double p = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
    for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL), 5 * p, 9.5 * p}) values.push_back(v);
  }
  for (int i = -128; i < 128; ++i) values.push_back(9007199254740992.0 + i * 0.5);
  for (int i = 8; i < 40000; ++i) values.push_back(i / 8192.0);
  for (double v : values) {
    expect_like_the_library(v);
    expect_like_the_library(-v);
  }
}

TEST(ShortestDigits, MatchTheLibraryOnRandomValues) {
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  auto next = [&x] {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
  };
  for (int i = 0; i < 150000; ++i) {
    expect_like_the_library(from_bits(next()));
    // Values of the sizes a backtest prints: prices, profits and equity with few or all digits.
    const double scale = std::ldexp(1.0, static_cast<int>(next() % 160) - 40);
    expect_like_the_library(static_cast<double>(next() % 100000000) / 100.0 * scale);
  }
}

TEST(ShortestDigits, MatchTheLibraryOnShortDecimalsAndTheirNeighbours) {
  // Values of a few decimal digits and the doubles beside them: their scaled interval ends fall on or next to
  // multiples of 100 and 1000, where the search looks at the bits below the scaled value's whole part; and
  // the exactly held powers of ten (10^0 to 10^55) do the scaling for the values from about 1e-53 to 1e2.
  for (int e = -320; e <= 306; ++e) {
    const double p = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
    for (int m = 1; m < 200; ++m) {
      const double v = p * m;
      for (double x : {v, std::nextafter(v, 0.0), std::nextafter(v, HUGE_VAL)}) {
        if (!std::isfinite(x)) continue;
        const ShortestDecimal got = shortest_decimal(x);
        const ShortestDecimal want = library_digits(x);
        ASSERT_EQ(got.significand, want.significand) << std::bit_cast<std::uint64_t>(x);
        ASSERT_EQ(got.exponent, want.exponent) << std::bit_cast<std::uint64_t>(x);
      }
    }
  }
  // Halves, quarters and eighths: the value midway between two candidates, where the even one is taken.
  for (std::int64_t i = 1; i < 20000; ++i) {
    for (double x : {i / 2.0, i / 4.0, i / 8.0, i * 0.125 + 1e15, i * 0.5 + 4503599627370496.0}) {
      const ShortestDecimal got = shortest_decimal(x);
      const ShortestDecimal want = library_digits(x);
      ASSERT_EQ(got.significand, want.significand) << std::bit_cast<std::uint64_t>(x);
      ASSERT_EQ(got.exponent, want.exponent) << std::bit_cast<std::uint64_t>(x);
    }
  }
}

TEST(ShortestDigits, DecimalDigitsOfIntegers) {
  const struct {
    std::uint64_t value;
    const char* text;
  } cases[] = {{0, "0"},       {7, "7"},           {10, "10"},   {99, "99"}, {100, "100"},
               {1000, "1000"}, {12345, "12345"},   {99999999, "99999999"},
               {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"}};
  for (const auto& c : cases) {
    char buf[24];
    char* end = write_decimal_digits(buf, c.value);
    EXPECT_EQ(std::string(buf, end), c.text);
    EXPECT_EQ(decimal_digit_count(c.value), static_cast<int>(std::strlen(c.text)));
  }
  for (std::uint64_t p = 1, n = 1; n <= 19; p *= 10, ++n) {
    EXPECT_EQ(decimal_digit_count(p), static_cast<int>(n));
    EXPECT_EQ(decimal_digit_count(p - 1), p == 1 ? 1 : static_cast<int>(n - 1));
  }
  // Every length from 1 to 20 digits, at its ends and in between, like the library's and not one byte
  // past the last digit.
  std::vector<std::uint64_t> values;
  for (std::uint64_t p = 1, n = 1; n <= 20; ++n) {
    for (const std::uint64_t v : {p, p + 1, p * 3 + 7, p * 5 - 1, p - 1}) values.push_back(v);
    if (n < 20) p *= 10;
  }
  values.push_back(std::numeric_limits<std::uint64_t>::max() - 1);
  for (std::uint64_t x = 88172645463325252u, i = 0; i < 20000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    values.push_back(x >> (x % 64));
  }
  for (const std::uint64_t v : values) {
    char expected[24];
    const auto to = std::to_chars(expected, expected + sizeof expected, v).ptr;
    // Counted by the writer or by the caller.
    for (const bool counted : {false, true}) {
      char buf[32];
      std::memset(buf, '#', sizeof buf);
      char* end = counted ? write_decimal_digits(buf, v, decimal_digit_count(v)) : write_decimal_digits(buf, v);
      EXPECT_EQ(std::string(buf, end), std::string(expected, to)) << v;
      EXPECT_EQ(std::string(end, buf + sizeof buf),
                std::string(static_cast<std::size_t>(buf + sizeof buf - end), '#'))
          << v;
    }
    // Eight digits of the value's last eight, zeros in front: exactly eight bytes.
    const auto last8 = static_cast<std::uint32_t>(v % 100000000);
    char eight[10];
    std::memset(eight, '#', sizeof eight);
    write_eight_digits(eight, last8);
    const std::string digits = std::to_string(last8);
    EXPECT_EQ(std::string(eight, sizeof eight), std::string(8 - digits.size(), '0') + digits + "##") << v;
  }
}

}  // namespace
}  // namespace duru

// The JSON writer: the float form, the string escapes and the separators of nested values.
#include "support/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/number_text.hpp"

namespace duru {
namespace {

// Compares the writer's output with exact JSON text, from single values up to a nested document.
// Numbers and strings are appended to a caller's string, so a buffer must be cleared or fresh
// before the next comparison. JsonWriter keeps its own text and places the separators itself,
// while the caller supplies keys and matching begin and end calls in order.
TEST(JsonNumber, FloatFormTable) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1000000.0, "1000000.0"},
      {1e16, "1e16"},
      {-1e16, "-1e16"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.5e-7, "1.5e-7"},
      {0.00001, "0.00001"},
      {9e-6, "9e-6"},
      {0.1 + 0.2, "0.30000000000000004"},
      {2.6, "2.6"},
      {1e300, "1e300"},
      {5e-324, "5e-324"},
      {std::nan(""), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_number(out, c.value);
    EXPECT_EQ(out, c.text) << c.text;
  }
  // The general number text keeps its own threshold and its texts for the special values.
  EXPECT_EQ(format_number(0.00001), "1e-5");
  EXPECT_EQ(format_number(std::nan("")), "NaN");
}

// Whole numbers take a shortcut; their texts must be the shortest fixed form all the same.
TEST(JsonNumber, WholeNumbersMatchTheShortestFixedForm) {
  // Fixed form prints a whole number without a decimal point, so .0 is added here to match the
  // writer.
  auto reference = [](double v) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, res.ptr) + ".0";
  };
  std::vector<double> values;
  for (double v = 1; v < 200000; ++v) values.push_back(v);
  for (double p = 1; p < 1e16; p *= 10)
    for (double m : {1.0, 3.0, 7.0, 9.0, 99.0, 12345.0}) values.push_back(p * m);
  // Powers of two and their neighbours, up to 2^53, past which doubles no longer hold every whole
  // number.
  for (int e = 0; e <= 53; ++e) {
    const double p = std::ldexp(1.0, e);
    for (double d : {-1.0, 0.0, 1.0}) values.push_back(p + d);
  }
  values.push_back(4503599627370497.0);  // 2^52 + 1
  std::uint64_t x = 88172645463325252u;
  for (int i = 0; i < 100000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // Shifts of 11 to 60 leave at most 53 bits, so the conversion to double is exact and the
    // values range from 4 bits to 53.
    values.push_back(static_cast<double>(x >> (11 + i % 50)));
  }
  for (double v : values) {
    // Drops the zeros that 2^0 - 1 and the large shifts can produce, and the products at or above
    // 1e16, which are written with an exponent.
    if (!(v >= 1) || v >= 1e16) continue;
    for (double signed_value : {v, -v}) {
      std::string out;
      append_json_number(out, signed_value);
      ASSERT_EQ(out, reference(signed_value)) << signed_value;
    }
  }
}

TEST(JsonString, EscapesOnlyWhatJsonRequires) {
  std::string out;
  append_json_string(out, std::string("a\"b\\c\n\r\t\b\f\x01\x1f/\x7f", 14) + "策略é");
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\r\\t\\b\\f\\u0001\\u001f/\x7f策略é\"");
  out.clear();
  append_json_string(out, std::string_view("x\0y", 3));
  EXPECT_EQ(out, "\"x\\u0000y\"");
}

TEST(JsonWriter, NestedValuesGetCommasAndColons) {
  JsonWriter w;
  w.begin_object();
  w.key("a").begin_array();
  w.integer(-3);
  // The largest 64-bit value, 2^64 - 1, fits neither a signed integer nor a double exactly.
  w.unsigned_integer(18446744073709551615ull);
  w.number(1.0);
  // Empty containers still need a comma before them but none inside.
  w.begin_array();
  w.end_array();
  w.begin_object();
  w.end_object();
  w.end_array();
  w.key("b").null();
  w.key("c").boolean(false);
  w.key("d").string_or_null(std::nullopt);
  w.key("e").string_or_null(std::string("x"));
  w.key("f").raw("{\"g\":1}");
  w.key("h").number(std::nan(""));
  w.end_object();
  EXPECT_EQ(w.text(), "{\"a\":[-3,18446744073709551615,1.0,[],{}],\"b\":null,\"c\":false,\"d\":null,\"e\":\"x\","
                      "\"f\":{\"g\":1},\"h\":null}");
}

}  // namespace
}  // namespace duru

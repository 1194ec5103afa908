// Shortest decimal texts, numeric patterns, format presets, array and matrix texts, and str.tostring.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "builtins/str/collection_text.hpp"
#include "builtins/str/number_pattern.hpp"
#include "builtins/str/str_tostring.hpp"
#include "interpreter/name_table.hpp"
#include "support/number_text.hpp"
#include "values/array_value.hpp"
#include "values/object_value.hpp"
#include "values/value_text.hpp"
#include "../builtin_harness.hpp"

namespace duru {
namespace {

const double kNaN = std::nan("");
const double kInf = std::numeric_limits<double>::infinity();
// This is 2 to the power of 60. Its exact digits and its shortest round-trip digits differ
// (…846976 against …847000), so it reveals which of the two printers was used.
const double k2p60 = 1152921504606846976.0;

// Puts success and failure into one string, so a table can expect either in the same column.
std::string text_of(const Result<std::string>& r) { return r ? *r : "error: " + r.error().to_string(); }

// The shortest text has just enough digits to read back as the same double, and it is written
// without an exponent even for 1e21 or 1e-7.
TEST(ValueTextFormatTest, ShortestDecimalText) {
  const std::pair<double, const char*> cases[] = {
      {3, "3"},           {-2.5, "-2.5"},      {0.1 + 0.2, "0.30000000000000004"}, {1e21, "1000000000000000000000"},
      {k2p60, "1152921504606847000"},          {1e-7, "0.0000001"},                {1.5e-300 * 0, "0"},
      {123.456, "123.456"}, {-0.001, "-0.001"}, {kInf, "inf"},                      {-kInf, "-inf"},
      {kNaN, "NaN"},
  };
  for (const auto& [x, expected] : cases) EXPECT_EQ(shortest_decimal_text(x), expected) << expected;
  // The plain value text prints whole numbers exactly, unlike the shortest text.
  EXPECT_EQ(*value_to_string(Value::number(k2p60)), "1152921504606846976");
}

// Without a format, numbers are rounded to ten decimals and trailing zeros are dropped, which
// turns 0.1 + 0.2 into 0.3. The edge lies at half of the tenth decimal: 5e-11 still prints 0,
// while 5.1e-11 prints 0.0000000001. A negative value that rounds to zero loses its minus sign.
TEST(ValueTextFormatTest, UnformattedNumbers) {
  const std::pair<double, const char*> cases[] = {
      {1.0 / 3, "0.3333333333"}, {0.1 + 0.2, "0.3"},     {4e-11, "0"},       {5e-11, "0"},
      {-5e-11, "0"},             {5.1e-11, "0.0000000001"}, {1e21, "1000000000000000000000"},
      {12.5, "12.5"},            {k2p60, "1152921504606847000"}, {-2.0 / 3, "-0.6666666667"},
      {0.12345678901, "0.123456789"}, {1e-10 / 3 + 6e-11, "0.0000000001"},    {kNaN, "NaN"},
      {-kInf, "-inf"},           {-0.0, "0"},
  };
  for (const auto& [x, expected] : cases)
    EXPECT_EQ(text_of(collection_to_string(Value::number(x), std::nullopt, 0.01)), expected) << expected;
  // A missing value prints as NaN whether or not a pattern is given.
  EXPECT_EQ(text_of(collection_to_string(Value::na(), std::nullopt, 0.01)), "NaN");
  EXPECT_EQ(text_of(collection_to_string(Value::na(), std::string_view("0.00"), 0.01)), "NaN");
}

// Rounding comes before grouping and padding, so 999.96 under `#,##0.0` becomes 1000.0 and then
// gains its comma. Each `0` is a digit that must appear and each `#` one that may, hence .50 under
// `#.00` but 0.50 under `0.00`. Percent multiplies by 100 first: 0.1234 is 12.34 and prints 12.3%.
// A negative rounded to zero keeps its minus under a percent pattern only.
TEST(ValueTextFormatTest, Patterns) {
  struct Case {
    double x;
    const char* pattern;
    const char* expected;
  };
  const Case cases[] = {
      {1234.5678, "#,##0.00", "1,234.57"},
      {1234567, "#,##0", "1,234,567"},
      {123, "#,##0", "123"},
      {-1234567.891, "#,###.#", "-1,234,567.9"},
      {0.5, "#.00", ".50"},
      {0.5, "0.00", "0.50"},
      {0.5, "#.##", "0.5"},
      {5, "00.##", "05"},
      {5, "000", "005"},
      {-0.004, "0.00", "0.00"},
      {0.1234, "0.0%", "12.3%"},
      {-0.00001, "0%", "-0%"},
      {2.5, "#", "3"},
      {9.995, "0.00", "10.00"},
      {999.96, "#,##0.0", "1,000.0"},
      {0.125, "0.00", "0.13"},
      {1.005, "0.00", "1.01"},
      {1.5, "0.0#", "1.5"},
      {1.25, "  0.0#  ", "1.25"},
      {0.5, "0.00 %", "50.00%"},
      {1e21, "0", "1000000000000000000000"},
      {1e-7, "0.00000000", "0.00000010"},
      {kNaN, "0.00", "NaN"},
      {-kInf, "0.00", "-inf"},
      // Not patterns: whole values print as integers, others by their shortest digits.
      {3.14159, "abc", "3.14159"},
      {3, "abc", "3"},
      {0.1 + 0.2, "", "0.30000000000000004"},
      {2.0000000000001, "x", "2"},
      {-0.0000000000001, "x", "0"},
      {1.5, "0.0.0", "1.5"},
      {1.5, "%", "1.5"},
      {1.5, "0%%", "1.5"},
  };
  // The tick of 0.01 is passed because the signature needs it; the number patterns take their
  // decimals from the pattern text.
  for (const Case& c : cases)
    EXPECT_EQ(text_of(collection_to_string(Value::number(c.x), std::string_view(c.pattern), 0.01)), c.expected)
        << c.x << " under " << c.pattern;

  NumberPattern p = parse_number_pattern("0.0#");
  // Both places after the point count towards the maximum, but only the `0` towards the minimum.
  EXPECT_EQ(p.max_decimals, 2u);
  EXPECT_EQ(p.min_decimals, 1u);
  p = parse_number_pattern("#,##0");
  // Only the `0` counts as a required integer digit; the `#` marks and the comma do not add to it.
  EXPECT_EQ(p.min_integer_digits, 1u);
  EXPECT_TRUE(p.grouping);
  EXPECT_EQ(parse_number_pattern("000").min_integer_digits, 3u);
  // Spaces around the pattern and before the percent sign do not change its kind.
  EXPECT_EQ(parse_number_pattern(" 0.0 % ").kind, PatternKind::Percent);
}

// The volume suffix is chosen from the size before rounding, so -999.6 prints as -1000 and not
// -1K; scaled values keep up to three decimals, as in 1.235M. The mintick preset rounds to whole
// ticks and takes its decimals from the tick: 10.3 / 0.25 is 41.2, so 41 ticks, or 10.25.
TEST(ValueTextFormatTest, Presets) {
  struct Case {
    double x;
    const char* format;
    // A tick of 0 or NaN falls back to 0.01, which is why 1.234 prints with two decimals in those
    // rows.
    double tick;
    const char* expected;
  };
  const Case cases[] = {
      {999.4, "format.volume", 0.01, "999"},
      {1500, "format.volume", 0.01, "1.5K"},
      {1234567, "format.volume", 0.01, "1.235M"},
      {-2500000000, "format.volume", 0.01, "-2.5B"},
      {1e13, "format.volume", 0.01, "10T"},
      {-999.6, "format.volume", 0.01, "-1000"},
      {10.3, "format.mintick", 0.25, "10.25"},
      {10.4, "format.mintick", 0.25, "10.50"},
      {10.4, " format.price ", 0.25, "10.50"},
      {1.23456789, "format.mintick", 1e-8, "1.23456789"},
      {3, "format.mintick", 1e-8, "3.00000000"},
      {1.234, "format.mintick", 0, "1.23"},
      {1.236, "format.mintick", kNaN, "1.24"},
      {7, "format.mintick", 1, "7"},
      {0.5, "format.percent", 0.01, "0.50%"},
      {1.0 / 3, "format.inherit", 0.01, "0.3333333333"},
      {2, "format.inherit", 0.01, "2"},
      {kInf, "format.volume", 0.01, "inf"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_of(collection_to_string(Value::number(c.x), std::string_view(c.format), c.tick)), c.expected)
        << c.x << " under " << c.format;
}

// The format reaches each number inside arrays, nested arrays and matrix rows, but not the
// contents of other objects or tuples.
TEST(ValueTextFormatTest, ArraysAndMatrices) {
  Value numbers = make_array_value({Value::number(1), Value::na(), Value::number(2.5)});
  Value mixed = make_array_value({Value::number(1), Value::string("a"), Value::boolean(true)});
  EXPECT_EQ(text_of(collection_to_string(numbers, std::nullopt, 0.01)), "[1, NaN, 2.5]");
  EXPECT_EQ(text_of(collection_to_string(numbers, std::string_view("0.0"), 0.01)), "[1.0, NaN, 2.5]");
  EXPECT_EQ(text_of(collection_to_string(mixed, std::nullopt, 0.01)), "[1, a, true]");
  // A format on an array holding anything but numbers or na is an error, even when the text, like
  // "abc" here, is not a numeric pattern.
  EXPECT_EQ(text_of(collection_to_string(mixed, std::string_view("abc"), 0.01)),
            "error: str.tostring numeric format requires a numeric array");
  // An empty array passes the numeric check, having no element that could fail it.
  EXPECT_EQ(text_of(collection_to_string(make_array_value({}), std::string_view("0.0"), 0.01)), "[]");
  Value nested = make_array_value({numbers, Value::number(1.0 / 3)});
  EXPECT_EQ(text_of(collection_to_string(nested, std::nullopt, 0.01)), "[[1, NaN, 2.5], 0.3333333333]");

  // A matrix is an object whose type name is "matrix" and whose `rows` field holds an array of row
  // arrays. Its text has one line per row, with no outer brackets.
  auto rows = make_array_value({make_array_value({Value::number(1), Value::number(2)}),
                                make_array_value({Value::number(3), Value::number(4)})});
  auto fields = Rc<FieldTable>::make();
  fields->set("rows", rows);
  Value matrix = new_object_value("matrix", fields);
  EXPECT_EQ(text_of(collection_to_string(matrix, std::nullopt, 0.01)), "[1, 2]\n[3, 4]");
  EXPECT_EQ(text_of(collection_to_string(matrix, std::string_view("0.0"), 0.01)), "[1.0, 2.0]\n[3.0, 4.0]");
  // The `rows` field exists here but is not an array, and that is reported in the same way as
  // missing rows.
  auto no_rows = Rc<FieldTable>::make();
  no_rows->set("rows", Value::number(1));
  EXPECT_EQ(text_of(collection_to_string(new_object_value("matrix", no_rows), std::nullopt, 0.01)),
            "error: matrix string conversion requires rows");
  // Fields print with their full digits: the pattern is ignored, and so is the ten-decimal
  // rounding. Tuples behave the same way below.
  auto point = Rc<FieldTable>::make();
  point->set("x", Value::number(1.0 / 3));
  EXPECT_EQ(text_of(collection_to_string(new_object_value("Point", point), std::string_view("0.0"), 0.01)),
            "Point{x: 0.3333333333333333}");
  EXPECT_EQ(text_of(collection_to_string(Value::tuple({Value::number(1.0 / 3)}), std::nullopt, 0.01)),
            "[0.3333333333333333]");
  EXPECT_EQ(text_of(collection_to_string(Value(), std::nullopt, 0.01)), "error: cannot use void as a string");
}

TEST(ValueTextFormatTest, StrTostring) {
  using testing::Route;
  // The 1 in the third field sets `string` apart from the other two spellings: from version 5 it
  // returns na for an na argument, where `str.tostring(na)` returns the text "NaN".
  const std::vector<Route> routes = {
      {"str.tostring", builtin_str_tostring}, {"tostring", builtin_str_tostring}, {"string", builtin_str_tostring, 1}};
  struct Case {
    const char* expression;
    unsigned version;
    const char* expected;
  };
  // The rows for `ns` change with the version: from 5 on the result is `Na`, and below 5 or
  // without an annotation it is the text "NaN". A format counts only when it is named or is the
  // second positional argument, so in `str.tostring(value = 1.2345, "#.##")` the pattern has no
  // effect. Joining with "" uses the plain value text, which skips the ten-decimal rounding.
  const Case cases[] = {
      {"str.tostring(1 / 3)", 5, "String(\"0.3333333333\")"},
      {"\"\" + 1 / 3", 5, "String(\"0.3333333333333333\")"},  // concatenation: all digits
      {"str.tostring(1152921504606846976)", 5, "String(\"1152921504606847000\")"},
      {"\"\" + 1152921504606846976", 5, "String(\"1152921504606846976\")"},
      {"str.tostring(1234.5678, \"#,##0.00\")", 5, "String(\"1,234.57\")"},
      {"str.tostring(format = \"#.00\", value = 0.5)", 5, "String(\".50\")"},
      {"tostring(9.995, \"0.00\")", 4, "String(\"10.00\")"},
      {"str.tostring(value = 1.2345, \"#.##\")", 5, "String(\"1.2345\")"},  // no second positional
      {"str.tostring(1.5, format.mintick)", 5, "String(\"1.50\")"},
      {"str.tostring(na)", 4, "String(\"NaN\")"},
      {"str.tostring(na)", 5, "String(\"NaN\")"},
      {"str.tostring(ns)", 5, "Na"},
      {"str.tostring(ns)", 6, "Na"},
      {"str.tostring(ns)", 4, "String(\"NaN\")"},
      {"str.tostring(ns)", 0, "String(\"NaN\")"},
      {"str.tostring(nf)", 5, "String(\"NaN\")"},
      {"string(na)", 5, "Na"},
      {"string(na)", 4, "String(\"NaN\")"},
      {"string(bt)", 6, "String(\"true\")"},
      {"str.tostring(s, 1)", 5, "String(\"ab\")"},
      {"str.tostring()", 5, "error: tostring() expects one argument"},
      {"string(format = \"0\")", 5, "error: tostring() expects one argument"},
      {"str.tostring(1, void())", 5, "error: cannot use void as a string"},
      {"str.tostring(void())", 5, "error: cannot use void as a string"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(testing::eval_routed(c.expression, routes, c.version), c.expected) << c.expression;
}

// The tick must come from the instrument data in the engine's store, since the script text passes
// none. A negative or infinite tick falls back to 0.01, so 10.3 prints as 10.30.
TEST(ValueTextFormatTest, StrTostringUsesTheInstrumentTick) {
  for (auto [tick, expected] : {std::pair<double, const char*>{0.25, "String(\"10.25\")"},
                                {-1, "String(\"10.30\")"},
                                {kInf, "String(\"10.30\")"}}) {
    // A fresh harness for each tick keeps a value stored in one round from reaching the next.
    testing::EvalHarness h("str.tostring(10.3, \"format.mintick\")", testing::HarnessOptions{5});
    testing::route(h.services(), {"str.tostring", builtin_str_tostring});
    // This has to happen before `eval`, because the builtin looks the tick up while the expression
    // runs.
    h.engine().store.builtin_values.set(kNameSyminfoMintick, Value::number(tick));
    EXPECT_EQ(h.eval(), expected) << tick;
  }
}

}  // namespace
}  // namespace duru

// Sums of value lists and the arrays of collected values.
#include <gtest/gtest.h>

#include <cmath>

#include "builtins/value/value_lists.hpp"
#include "values/array_value.hpp"
#include "values/map_value.hpp"
#include "values/value_text.hpp"

namespace duru {
namespace {

// Checks two helpers that work on lists of values: one adds up the numbers and counts them, the
// other turns the list into arrays. The sum leaves out na and NaN, takes true as 1 and fails on a
// map. The array builder follows a shape value: a tuple shape gives a tuple with an array for each
// position, while a number or na gives a single array.
TEST(ValueListsTest, SumOfNumbers) {
  auto s = sum_numeric_values(std::vector<Value>{Value::number(1), Value::number(std::nan("")), Value::na(),
                                                 Value::boolean(true), Value::number(2)});
  ASSERT_TRUE(s);
  // 1, true and 2 make 4 from three counted values; NaN and na enter neither the sum nor the
  // count.
  EXPECT_EQ(s->sum, 4);
  EXPECT_EQ(s->count, 3u);
  // An empty list is a success with zeros, not an error.
  auto empty = sum_numeric_values({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->sum, 0);
  EXPECT_EQ(empty->count, 0u);
  auto bad = sum_numeric_values(std::vector<Value>{Value::number(1), make_map_value("a", "b")});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "cannot coerce map to number");
}

TEST(ValueListsTest, ArraysOfCollectedValues) {
  auto text = [](const Value& v) { return value_to_string(v).value(); };
  const std::vector<Value> pairs = {Value::tuple({Value::number(1), Value::number(2)}),
                                    Value::tuple({Value::number(3), Value::number(4)}), Value::number(5)};
  Value shape = Value::tuple({Value::number(0), Value::number(0)});
  // The lone 5 does not fit the tuple shape, so both arrays get na in its place and keep the same
  // length as the list.
  EXPECT_EQ(text(values_to_array_value(shape, pairs)), "[[1, 3, na], [2, 4, na]]");
  Value out = values_to_array_value(shape, pairs);
  // Asserted because tuple_items is read on the next line.
  ASSERT_TRUE(out.is(ValueKind::Tuple));
  EXPECT_TRUE(out.tuple_items()[0].is(ValueKind::Array));
  EXPECT_EQ(text(values_to_array_value(Value::number(0), std::vector<Value>{Value::number(1), Value::na()})),
            "[1, na]");
  EXPECT_EQ(text(values_to_array_value(Value::na(), {})), "[]");
  // The result is not marked historical, the mark that makes ArrayWriteView refuse an array.
  EXPECT_FALSE(values_to_array_value(Value::na(), {}).array().historical);
}

}  // namespace
}  // namespace duru

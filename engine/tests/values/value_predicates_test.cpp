// Whether a value holds an array anywhere.
#include <gtest/gtest.h>

#include "values/value_predicates.hpp"
#include "values/array_value.hpp"
#include "values/map_value.hpp"
#include "values/value.hpp"

namespace duru {
namespace {

// Asks value_contains_array about bare values, nested tuples and a map; tuples are searched to any
// depth tried here.
TEST(ValuePredicatesTest, ValueContainsArray) {
  Value array = make_array_value({Value::number(1)});
  EXPECT_TRUE(value_contains_array(array));
  EXPECT_TRUE(value_contains_array(Value::tuple({Value::na(), Value::tuple({Value::number(2), array})})));
  EXPECT_FALSE(value_contains_array(Value::tuple({Value::number(1), Value::tuple({Value::string("a")})})));
  // This map is empty: array<float> is just its declared value type, and a declaration does not
  // count as holding an array.
  EXPECT_FALSE(value_contains_array(make_map_value("string", "array<float>")));
  EXPECT_FALSE(value_contains_array(Value::na()));
  EXPECT_FALSE(value_contains_array(Value::number(3)));
}

}  // namespace
}  // namespace duru

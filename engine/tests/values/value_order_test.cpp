// Orderings of script values for sorts, through the stable merge sort.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/stable_sort.hpp"
#include "values/value_order.hpp"
#include "values/value_text.hpp"

namespace duru {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The values in the order an index sort puts them, as short texts.
template <class Less>
std::string sorted_text(const std::vector<Value>& values, Less less) {
  std::vector<std::size_t> order(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  stable_merge_sort(order, less);
  std::string out;
  for (std::size_t i : order) {
    const Value& v = values[i];
    out += out.empty() ? "" : " ";
    out += v.is_na() ? "na" : v.is_string() ? std::string(v.as_text()) : v.is_bool() ? (v.as_bool() ? "T" : "F")
                                                                                        : debug_text(v);
  }
  return out;
}

TEST(ValueOrderTest, SortOrderings) {
  const std::vector<Value> numbers = {Value::number(1), Value::na(), Value::number(3)};
  auto asc = [&](std::size_t i, std::size_t j) { return sort_value_less(numbers, false, i, j); };
  auto desc = [&](std::size_t i, std::size_t j) { return sort_value_less(numbers, true, i, j); };
  auto matrix = [&](std::size_t i, std::size_t j) { return matrix_value_less(numbers, i, j); };
  EXPECT_EQ(sorted_text(numbers, asc), "Number(1.0) Number(3.0) na");
  EXPECT_EQ(sorted_text(numbers, desc), "na Number(3.0) Number(1.0)");
  EXPECT_EQ(sorted_text(numbers, matrix), "Number(1.0) Number(3.0) na");

  // NaN counts as na; texts by their bytes with a prefix first; equal values keep their order.
  const std::vector<Value> mixed = {Value::string("ab"), Value::number(kNaN), Value::string("a"),
                                    Value::string("B"), Value::na(), Value::string("a")};
  auto mixed_asc = [&](std::size_t i, std::size_t j) { return sort_value_less(mixed, false, i, j); };
  auto mixed_desc = [&](std::size_t i, std::size_t j) { return sort_value_less(mixed, true, i, j); };
  EXPECT_EQ(sorted_text(mixed, mixed_asc), "B a a ab Number(NaN) na");
  EXPECT_EQ(sorted_text(mixed, mixed_desc), "Number(NaN) na ab a a B");
}

// Texts and numbers in one list have no consistent order; the sort still finishes with every value.
TEST(ValueOrderTest, MixedKindsFinish) {
  std::vector<Value> values;
  for (int i = 0; i < 300; ++i)
    values.push_back(i % 3 == 0 ? Value::string(std::to_string(i)) : i % 7 == 0 ? Value::na()
                                                                                 : Value::number(300 - i));
  std::vector<std::size_t> order(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (bool descending : {false, true}) {
    auto copy = order;
    stable_merge_sort(copy, [&](std::size_t i, std::size_t j) { return sort_value_less(values, descending, i, j); });
    std::sort(copy.begin(), copy.end());
    EXPECT_EQ(copy, order);
  }
}

}  // namespace
}  // namespace duru

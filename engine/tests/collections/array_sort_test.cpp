// Sorting (numbers, texts, na, objects through a sort field) and the binary searches.
#include <gtest/gtest.h>

#include "collections/array_script.hpp"

namespace duru::testing {
namespace {

// Runs small scripts for one bar and compares the printed variable, or the first error, with an
// exact text, so results and failures go through the same string comparison. Sorting works in
// place, so those scripts read the array after the call, while the index sort and the binary
// searches return the value that is printed. Objects are sorted by one of their fields, and a
// second array is filled from them to make the new order printable.
struct Case {
  const char* body;
  const char* expected;  // the text of x, or the error
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(run_array_script(c.body, {"x"}), c.expected) << c.body;
}

TEST(ArraySortTest, SortAndSortIndices) {
  // Descending mirrors the place of na (last when ascending, first when descending) but not the
  // order of ties: for "b", "a", "b" the equal texts keep indices 0 before 2 both ways, giving [0,
  // 2, 1] where a plain reversal would give [2, 0, 1]. Upper case sorts before lower case. The
  // one-element error rows show that keys and order are checked even when there is nothing to
  // compare.
  run_cases({
      {"x = array.from(3, na, 1, 2)\narray.sort(x)\n", "x=[1, 2, 3, na]"},
      {"x = array.from(3, na, 1, 2)\narray.sort(x, order.descending)\n", "x=[na, 3, 2, 1]"},
      {"x = array.sort_indices(array.from(\"b\", \"a\", \"b\"))\n", "x=[1, 0, 2]"},
      {"x = array.sort_indices(array.from(\"b\", \"a\", \"b\"), order.descending)\n", "x=[0, 2, 1]"},
      {"x = array.from(\"b\", \"B\", \"ab\", \"a\")\narray.sort(x)\n", "x=[\"B\", \"a\", \"ab\", \"b\"]"},
      {"x = array.new_float(0)\narray.sort(x)\n", "x=[]"},
      {"x = array.sort_indices(array.new_float(0))\n", "x=[]"},
      {"x = array.from(true)\narray.sort(x)\n", "error: array.sort() requires numeric or string sorting keys"},
      {"x = array.from(1)\narray.sort(x, \"up\")\n", "error: array.sort() requires order.ascending or order.descending"},
      {"x = array.sort_indices(array.from(1), 1)\n",
       "error: array.sort_indices() requires order.ascending or order.descending"},
  });
  // Texts mixed with numbers: the comparison is no order, yet the sort finishes with a permutation.
  EXPECT_EQ(run_array_script("x = array.from(3, \"b\", 1, \"a\", na, 2, \"c\", 0)\narray.sort(x)\n"
                             "n = array.size(x)\nk = array.includes(x, \"a\") and array.includes(x, 0)\n",
                             {"n", "k"}),
            "n=8 k=true");
}

TEST(ArraySortTest, ObjectsBySortField) {
  // The fields order the objects differently: a is 2, 1, 3 while b is "y", "z", "x", so ascending
  // by b puts the object with a = 3 first. With three fields, index 7 is out of bounds, while 1.5
  // is within range but refused as fractional.
  const std::string type = "type P\n    float a\n    string b\n    float c\n"
                           "x = array.from(P.new(2, \"y\", 0), P.new(1, \"z\", 0), P.new(3, \"x\", 0))\n";
  auto firsts = "y = array.new_float(0)\nfor p in x\n    array.push(y, p.a)\n";
  // Without a sort_field the key is the first declared field, here a.
  const std::string by_first = type + "array.sort(x)\n" + firsts;
  const std::string by_name = type + "array.sort(x, order.ascending, \"b\")\n" + firsts;
  const std::string by_index = type + "array.sort(x, order.descending, 0)\n" + firsts;
  const std::string fractional = type + "array.sort(x, order.ascending, 1.5)\n";
  const std::string negative = type + "array.sort(x, order.ascending, -1)\n";
  const std::string na_field = type + "array.sort(x, order.ascending, na)\n";
  const std::string beyond = type + "array.sort(x, order.ascending, 7)\n";
  const std::string unknown = type + "array.sort(x, order.ascending, \"q\")\n";
  const std::string bool_key = "type Q\n    bool f\nx = array.from(Q.new(true))\narray.sort(x)\n";
  // The cases hold bare pointers into the strings above, so those strings must stay named locals
  // that outlive the loop.
  const Case cases[] = {
      {by_first.c_str(), "y=[1, 2, 3]"},
      {by_name.c_str(), "y=[3, 2, 1]"},
      {by_index.c_str(), "y=[3, 2, 1]"},
      {fractional.c_str(), "error: array.sort() invalid sort_field"},
      {negative.c_str(), "error: array.sort() invalid sort_field"},
      {na_field.c_str(), "error: array.sort() invalid sort_field"},
      {beyond.c_str(), "error: array.sort() sort_field is out of bounds"},
      {unknown.c_str(), "error: array.sort() unknown sort_field: q"},
      {bool_key.c_str(), "error: array.sort() requires numeric or string sorting keys"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_array_script(c.body, {"y"}), c.expected) << c.body;
}

TEST(ArraySortTest, BinarySearch) {
  struct Search {
    const char* expression;
    const char* expected;
  };
  // For a value that is absent, leftmost gives the element before the gap and rightmost the one
  // after it: 2.5 in [1, 2, 2, 3] gives 2 and 3. At the ends, leftmost stays at 0 for a value
  // below all elements, and rightmost gives the size, 4, for one above them.
  const Search cases[] = {
      {"array.binary_search(array.from(1, 2, 3), 2)", "x=1"},
      {"array.binary_search(array.from(1, 2, 3), 4)", "x=-1"},
      {"array.binary_search(array.new_float(0), 4)", "x=-1"},
      {"array.binary_search_leftmost(array.from(1, 2, 2, 3), 2)", "x=1"},
      {"array.binary_search_leftmost(array.from(1, 2, 2, 3), 2.5)", "x=2"},
      {"array.binary_search_leftmost(array.from(1, 2, 2, 3), 0)", "x=0"},
      {"array.binary_search_rightmost(array.from(1, 2, 2, 3), 2)", "x=2"},
      {"array.binary_search_rightmost(array.from(1, 2, 2, 3), 2.5)", "x=3"},
      {"array.binary_search_rightmost(array.from(1, 2, 2, 3), 9)", "x=4"},
      {"array.binary_search_rightmost(array.new_float(0), 9)", "x=0"},
      {"array.binary_search(array.from(1, na), 1)", "error: binary search with missing values is not yet verified"},
      {"array.binary_search_leftmost(array.from(1), na)",
       "error: binary search with missing values is not yet verified"},
      {"array.binary_search(array.from(\"a\"), 1)", "error: array statistic requires numeric elements"},
      {"array.binary_search(array.from(1))", "error: array.binary_search() expects val"},
  };
  for (const Search& c : cases)
    EXPECT_EQ(run_array_script(std::string("x = ") + c.expression + "\n", {"x"}), c.expected) << c.expression;
}

}  // namespace
}  // namespace duru::testing

// matrix.sort: keys from a column or an object field, ascending and descending order, stability, and the
// messages.
#include <gtest/gtest.h>

#include "collections/array_script.hpp"

namespace duru::testing {
namespace {

// A matrix of one column per listed value list, built row by row.
std::string rows_of(const std::vector<std::string>& rows) {
  // Starts as 0 x 0, so the first added row fixes the column count. The string and bool rows go
  // into this float matrix as well.
  std::string text = "m = matrix.new<float>()\n";
  // The current row count as the index appends, which keeps the rows in the listed order. A row
  // text such as "3, 30" becomes array.from(3, 30).
  for (const std::string& r : rows) text += "matrix.add_row(m, matrix.rows(m), array.from(" + r + "))\n";
  return text;
}

// The rows are given out of order where the order matters, sorted in place, and read back through
// x = m. Second columns show that whole rows move with their key and, where keys are equal, which
// row came first.
TEST(MatrixSortTest, KeysOrdersAndMessages) {
  struct Case {
    std::vector<std::string> rows;
    const char* call;
    const char* expected;
  };
  // Column 0 and ascending order are the defaults. na counts as the largest key: last when
  // ascending, first when descending. Strings compare by character code, not alphabetically: "B"
  // comes before "a", a prefix such as "ab" before "abc", and "z" before "é".
  const Case cases[] = {
      {{"3, 30", "1, 10", "2, 20"}, "matrix.sort(m)", "x=matrix[[1, 10], [2, 20], [3, 30]]"},
      {{"3, 30", "1, 10", "2, 20"}, "matrix.sort(m, 0, order.descending)", "x=matrix[[3, 30], [2, 20], [1, 10]]"},
      {{"3, 1", "1, 2", "2, 3"}, "m.sort(1, order.descending)", "x=matrix[[2, 3], [1, 2], [3, 1]]"},
      {{"2", "na", "1"}, "matrix.sort(m)", "x=matrix[[1], [2], [na]]"},
      {{"2", "na", "1"}, "matrix.sort(m, order = order.descending)", "x=matrix[[na], [2], [1]]"},
      // Equal keys keep their order ascending and come out reversed descending.
      {{"1, 1", "1, 2", "0, 3"}, "matrix.sort(m, 0, order.ascending)", "x=matrix[[0, 3], [1, 1], [1, 2]]"},
      {{"1, 1", "1, 2", "0, 3"}, "matrix.sort(m, 0, order.descending)", "x=matrix[[1, 2], [1, 1], [0, 3]]"},
      {{"\"b\"", "\"B\"", "\"ab\"", "\"abc\"", "\"a\""}, "matrix.sort(m)",
       "x=matrix[[\"B\"], [\"a\"], [\"ab\"], [\"abc\"], [\"b\"]]"},
      {{"\"é\"", "\"z\""}, "matrix.sort(m)", "x=matrix[[\"z\"], [\"é\"]]"},
      {{"5"}, "matrix.sort(m)", "x=matrix[[5]]"},
      {{"true", "false"}, "matrix.sort(m)", "error: matrix.sort requires numeric or string keys"},
      {{"1", "2"}, "matrix.sort(m, 0, \"desc\")", "error: matrix.sort requires order.ascending or order.descending"},
      {{"1", "2"}, "matrix.sort(m, 0, na)", "error: matrix.sort requires order.ascending or order.descending"},
      {{"1", "2"}, "matrix.sort(m, 1)", "error: matrix.sort column out of bounds"},
      {{"1", "2"}, "matrix.sort(m, 0.5)", "error: matrix index/dimension must be a nonnegative integer at most 100000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run_array_script(rows_of(c.rows) + c.call + "\nx = m\n", {"x"}), c.expected) << c.call;
  // A 0 x 0 matrix has no column 0, so even the default column is out of bounds.
  EXPECT_EQ(run_array_script("m = matrix.new<float>()\nmatrix.sort(m)\nx = m\n", {"x"}),
            "error: matrix.sort column out of bounds");
  // With two columns and no rows, column 0 exists, so the sort is accepted and the shape stays as
  // it was.
  EXPECT_EQ(run_array_script("m = matrix.new<float>(0, 2)\nmatrix.sort(m)\nx = m.columns()\n", {"x"}), "x=2");
}

// Object cells are compared by the field that sort_field names, by position or by name.
TEST(MatrixSortTest, ObjectFields) {
  // The prices 2, 3, 1 go with the names b, a, c, so sorting by price gives 1, 2, 3 and sorting by
  // name gives the prices 3, 2, 1. Both differ from the starting order, so a sort that did nothing
  // would fail.
  const std::string setup =
      "type Item\n    float price\n    string name\nm = matrix.new<Item>(3, 1)\n"
      "matrix.set(m, 0, 0, Item.new(2, \"b\"))\nmatrix.set(m, 1, 0, Item.new(3, \"a\"))\n"
      "matrix.set(m, 2, 0, Item.new(1, \"c\"))\n";
  // Reads the objects back from the sorted cells and shows each by its price, which is unique here
  // and so identifies the object.
  const std::string show =
      "i0 = matrix.get(m, 0, 0)\ni1 = matrix.get(m, 1, 0)\ni2 = matrix.get(m, 2, 0)\n"
      "x = array.from(i0.price, i1.price, i2.price)\n";
  struct Case {
    const char* call;
    const char* expected;
  };
  // Position 0 is price, also the default, and position 1 is name. Position 2 is past the two
  // fields, while a fraction or a bool is neither a position nor a name.
  const Case cases[] = {
      {"matrix.sort(m, 0, order.ascending, 0)", "x=[1, 2, 3]"},
      {"matrix.sort(m)", "x=[1, 2, 3]"},
      {"matrix.sort(m, 0, order.ascending, \"price\")", "x=[1, 2, 3]"},
      {"matrix.sort(m, 0, order.ascending, 1)", "x=[3, 2, 1]"},
      {"matrix.sort(m, sort_field = \"name\")", "x=[3, 2, 1]"},
      {"matrix.sort(m, 0, order.ascending, 2)", "error: matrix.sort sort_field out of bounds"},
      {"matrix.sort(m, 0, order.ascending, \"size\")", "error: matrix.sort unknown field size"},
      {"matrix.sort(m, 0, order.ascending, 0.5)", "error: matrix.sort invalid sort_field"},
      {"matrix.sort(m, 0, order.ascending, true)", "error: matrix.sort invalid sort_field"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run_array_script(setup + c.call + "\n" + show, {"x"}), c.expected) << c.call;
}

}  // namespace
}  // namespace duru::testing

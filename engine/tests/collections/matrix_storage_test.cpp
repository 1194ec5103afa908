// Matrix values: construction, sharing between holders, the dimension rule, reading errors and for-in rows.
#include <gtest/gtest.h>

#include "collections/array_script.hpp"
#include "collections/matrix_storage.hpp"
#include "values/array_value.hpp"
#include "values/object_value.hpp"

namespace duru::testing {
namespace {

// Matrix behaviour is checked from two sides: by running short scripts and comparing the text of
// `x` or the error, and by passing hand-built objects straight to the storage functions. The
// script tests hand tables of cases to one shared runner, and each case starts from its own script
// text, so their order does not matter. The storage test builds its objects field by field,
// because it needs shapes that matrix builtins never produce. Both sides compare whole error
// messages, so rewording one in the engine means changing it here too.
struct Case {
  const char* body;
  const char* expected;  // the text of x, or the error
};

// A mismatch does not stop the loop: EXPECT_EQ records it, prints the script body to identify the
// case, and the remaining cases still run.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(run_array_script(c.body, {"x"}), c.expected) << c.body;
}

TEST(MatrixStorageTest, ConstructionAndSharing) {
  // Shared by four cases: a fraction, a negative number, na and 100001. The last is paired with 0
  // columns, so the element count is 0 and only the dimension rule can reject it. A whole number
  // written as 2.0 is accepted.
  const char* dim = "error: matrix index/dimension must be a nonnegative integer at most 100000";
  // The two limits are probed separately: 100000 by 1 sits exactly on both and passes, while 1000
  // by 101 has allowed dimensions but makes 101000 elements.
  run_cases({
      {"m = matrix.new<float>()\nx = array.from(matrix.rows(m), matrix.columns(m))\n", "x=[0, 0]"},
      {"m = matrix.new<int>(0, 3)\nx = array.from(m.rows(), m.columns(), m.elements_count())\n", "x=[0, 3, 0]"},
      {"x = matrix.new<float>(2, 3)\n", "x=matrix[[na, na, na], [na, na, na]]"},
      {"x = matrix.new<float>(2.0, 1, 7)\n", "x=matrix[[7], [7]]"},
      {"x = matrix.new<float>(2.5, 3)\n", dim},
      {"x = matrix.new<float>(-1, 3)\n", dim},
      {"x = matrix.new<float>(na, 3)\n", dim},
      {"x = matrix.new<float>(100001, 0)\n", dim},
      {"x = matrix.rows(matrix.new<float>(100000, 1))\n", "x=100000"},
      {"x = matrix.new<float>(1000, 101)\n", "error: matrix exceeds the 100000 element limit"},
      {"x = matrix.new(rows = 2, columns = 1, initial_value = 5)\n", "x=matrix[[5], [5]]"},
      {"x = matrix.new<string>(1, 2, \"s\")\n", "x=matrix<string>[[\"s\", \"s\"]]"},
      // Every cell refers to the one array given as the initial value.
      {"a = array.from(1)\nm = matrix.new<float>(2, 2, a)\narray.push(a, 2)\nx = matrix.get(m, 1, 1)\n", "x=[1, 2]"},
      // A change through one holder is seen through every other.
      {"m = matrix.new<float>(2, 3, 0)\nm2 = m\nmatrix.set(m, 0, 0, 1)\nx = matrix.get(m2, 0, 0)\n", "x=1"},
      {"m = matrix.new<float>(1, 2, 0)\nm2 = m\nmatrix.add_row(m)\nx = m2\n", "x=matrix[[0, 0], [na, na]]"},
      {"f(mm) =>\n    mm.set(0, 1, 4)\n    0\nm = matrix.new<float>(1, 2, 0)\nf(m)\nx = m\n", "x=matrix[[0, 4]]"},
      {"x = matrix.rows(na)\n", "error: matrix operation requires a non-na matrix id"},
      {"x = matrix.rows(array.from(1))\n", "error: matrix operation requires a non-na matrix id"},
      {"type P\n    float v\nx = matrix.rows(P.new(1))\n", "error: matrix operation requires a matrix id"},
      {"type P\n    float v\nx = matrix.copy(P.new(1))\n", "error: matrix operation requires a matrix id"},
  });
}

TEST(MatrixStorageTest, ForInRows) {
  // The sums trace as (1 + 1) + (5 + 1) = 8 and, with the index, (0 * 10 + 3) + (1 * 10 + 3) = 16.
  // In the growing case the row check is what ends the loop: the body adds rows on its first two
  // passes and stops at three.
  run_cases({
      {"m = matrix.new<float>(2, 2, 1)\nmatrix.set(m, 1, 0, 5)\nx = 0\nfor row in m\n    x += array.sum(row)\n",
       "x=8"},
      // Rows handed to the body are copies.
      {"m = matrix.new<float>(2, 2, 1)\nfor row in m\n    array.set(row, 0, 9)\nx = m\n", "x=matrix[[1, 1], [1, 1]]"},
      {"m = matrix.new<float>(0, 3)\nx = 0\nfor row in m\n    x += 1\n", "x=0"},
      // Rows added by the body are seen by later steps.
      {"m = matrix.new<float>(1, 1, 1)\nx = 0\nfor row in m\n    x += 1\n    if matrix.rows(m) < 3\n"
       "        matrix.add_row(m)\n",
       "x=3"},
      {"m = matrix.new<float>(2, 1, 3)\nx = 0\nfor [i, row] in m\n    x += i * 10 + array.get(row, 0)\n", "x=16"},
  });
}

// Storage that no builtin makes (a script cannot build one): every reading failure has its message.
TEST(MatrixStorageTest, MalformedStorage) {
  // Only the listed fields are set, so a case can leave out `rows` or `columns` or give them a
  // value of the wrong kind.
  auto matrix_with = [](std::vector<std::pair<std::string, Value>> fields) {
    auto table = Rc<FieldTable>::make();
    for (auto& [name, value] : fields) table->set(name, std::move(value));
    return new_object_value("matrix", std::move(table));
  };
  auto row = [](std::vector<Value> cells) { return make_array_value(std::move(cells)); };
  // Hides the outer Case inside this test, since the input here is a built value and not script
  // text.
  struct Case {
    Value matrix;
    const char* message;
  };
  // From top to bottom: `rows` missing, `rows` not an array, a row that is not an array, rows of
  // lengths 1 and 0, and a `columns` of 2 that contradicts a row of length 1.
  const Case cases[] = {
      {matrix_with({}), "invalid matrix storage"},
      {matrix_with({{"rows", Value::number(1)}}), "invalid matrix storage"},
      {matrix_with({{"rows", make_array_value({Value::number(1)})}}), "invalid matrix row"},
      {matrix_with({{"rows", make_array_value({row({Value::number(1)}), row({})})}}), "matrix must be rectangular"},
      {matrix_with({{"rows", make_array_value({row({Value::number(1)})})}, {"columns", Value::number(2)}}),
       "matrix must be rectangular"},
  };
  for (const Case& c : cases) {
    Result<MatrixData> read = read_matrix_storage(c.matrix);
    // Must come before error() is read, as a successful result has no error to compare.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().to_string(), c.message);
  }
  // Without `columns` the first row's length counts, and the element type defaults to float.
  Result<MatrixData> read = read_matrix_storage(matrix_with({{"rows", make_array_value({row({Value::number(1)})})}}));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->columns, 1u);
  EXPECT_EQ(read->element_type, "float");
  // The data is valid here, so the error can only come from the na target.
  EXPECT_EQ(write_matrix_storage(*read, Value::na()).error().to_string(), "invalid matrix id");
  EXPECT_EQ(matrix_rows_for_in(Value::na(), 0).error().to_string(), "matrix iteration requires a matrix id");
  EXPECT_EQ(matrix_rows_for_in(matrix_with({}), 0).error().to_string(), "invalid matrix storage");
  EXPECT_EQ(matrix_rows_for_in(matrix_with({{"rows", make_array_value({Value::number(1)})}}), 0).error().to_string(),
            "invalid matrix row");
  EXPECT_EQ(run_array_script("m = matrix.new<float>(1, 1)\nx = m.rows()\n", {"x"}), "x=1");
}

}  // namespace
}  // namespace duru::testing

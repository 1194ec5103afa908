// The matrix operations: in-place access, rows and columns, copies, ranges, structural changes,
// statistics, the argument rules of both call forms, and their messages.
#include <gtest/gtest.h>

#include "collections/array_script.hpp"

namespace duru::testing {
namespace {

// Runs short scripts on a small matrix and compares the printed x, or the error, with an exact
// string. The two large tables go through run_cases, which builds m anew for each row, so no row
// depends on what another did to it. A row that changes m in place reads it back on a later script
// line, while a row that assigns the call straight to x looks at what the call returns or at its
// error. The last test instead keeps one matrix over two bars and reads x even after the error,
// then tries to grow or reshape matrices past the cell limit.
struct Case {
  const char* body;      // runs after m = [[1, 2, 3], [4, 5, 6]]
  // The whole output is compared, so an error row has no text for x. A float matrix prints without
  // an element type, as matrix[[...]].
  const char* expected;  // the text of x, or the error
};

// Runs every row even after a mismatch, since EXPECT_EQ does not return, and prints the body of
// the row that failed.
void run_cases(const std::vector<Case>& cases) {
  // Each cell holds row * 3 + column + 1, so a value tells where it came from: 6 can only be row
  // 1, column 2. This makes a mixed-up row and column, or a wrong order after a move, visible in
  // the result.
  const std::string setup =
      "m = matrix.new<float>(2, 3, 0)\nfor i = 0 to 1\n    for j = 0 to 2\n"
      "        matrix.set(m, i, j, i * 3 + j + 1)\n";
  for (const Case& c : cases) EXPECT_EQ(run_array_script(setup + c.body, {"x"}), c.expected) << c.body;
}

// Covers reading, and the calls that hand back a new row, column or matrix. The copy row changes c
// and then prints m, which must still hold 1 in its first cell.
TEST(MatrixOperationsTest, AccessAndCopies) {
  // Left-out indices count as 0, so get(m) is 1 and row(m) is the first row. Range ends are
  // exclusive: submatrix(m, 0, 2, 1, 3) takes columns 1 and 2. An empty range keeps the other
  // dimension, so submatrix(m, 1, 1) is 0 x 3, and transposing a 0 x 3 matrix gives 3 x 0. A
  // negative index fails the general index rule before the bounds of get are looked at, and an na
  // id is reported before an unknown function name.
  run_cases({
      {"x = array.from(matrix.rows(m), matrix.columns(m), matrix.elements_count(m))\n", "x=[2, 3, 6]"},
      {"x = matrix.get(m, 1, 2)\n", "x=6"},
      {"x = matrix.get(m)\n", "x=1"},
      {"x = m.get(row = 1, column = 0)\n", "x=4"},
      {"x = matrix.get(m, 2, 0)\n", "error: matrix.get index out of bounds"},
      {"x = matrix.get(m, 0, 3)\n", "error: matrix.get index out of bounds"},
      {"x = matrix.get(m, -1, 0)\n", "error: matrix index/dimension must be a nonnegative integer at most 100000"},
      {"x = matrix.set(m, 0, 0)\n", "error: matrix operation requires value"},
      {"x = matrix.set(m, 5, 0, 1)\n", "error: matrix.set index out of bounds"},
      // A row taken earlier does not see a later set.
      {"r = matrix.row(m, 0)\nmatrix.set(m, 0, 0, 9)\nx = array.concat(r, matrix.row(m, 0))\n",
       "x=[1, 2, 3, 9, 2, 3]"},
      {"x = matrix.row(m)\n", "x=[1, 2, 3]"},
      {"x = matrix.col(m, 2)\n", "x=[3, 6]"},
      {"x = matrix.row(m, 2)\n", "error: matrix.row index out of bounds"},
      {"x = matrix.col(m, 3)\n", "error: matrix.col index out of bounds"},
      {"c = matrix.copy(m)\nmatrix.set(c, 0, 0, 9)\nx = m\n", "x=matrix[[1, 2, 3], [4, 5, 6]]"},
      {"x = matrix.submatrix(m, 0, 2, 1, 3)\n", "x=matrix[[2, 3], [5, 6]]"},
      {"s = matrix.submatrix(m, 1, 1)\nx = array.from(matrix.rows(s), matrix.columns(s))\n", "x=[0, 3]"},
      {"x = matrix.submatrix(m, 0, 3)\n", "error: matrix.submatrix range out of bounds"},
      {"x = matrix.transpose(m)\n", "x=matrix[[1, 4], [2, 5], [3, 6]]"},
      {"t = matrix.transpose(matrix.new<float>(0, 3))\nx = array.from(matrix.rows(t), matrix.columns(t))\n",
       "x=[3, 0]"},
      {"x = matrix.rows()\n", "error: matrix.rows requires an id"},
      {"x = matrix.median(m)\n", "error: unsupported matrix function: median"},
      {"x = matrix.median(na)\n", "error: matrix operation requires a non-na matrix id"},
  });
}

// Insert positions may equal the current count, which appends, but not exceed it: add_row(m, 3)
// fails on two rows and add_col(m, 4) on three columns. An empty 0 x 0 matrix takes its other
// dimension from the first array added. Without an index, add_row appends and remove_row takes the
// last row. Removing every row leaves the three columns, and one more remove_row is then an error.
TEST(MatrixOperationsTest, ChangesAndStatistics) {
  // fill takes the value first, then the row range and the column range: fill(m, 0, 0, 1, 1)
  // writes 0 into row 0 from column 1 to the end. A start after its end, as in fill(m, 0, 2, 1),
  // is an error. reshape keeps the cells in row order, so 1 to 6 become [1, 2], [3, 4], [5, 6],
  // and reverse turns that whole sequence round, not each row by itself. avg is 21 / 6 = 3.5, and
  // mode gives 1 where each value occurs once. Numeric strings are parsed for avg.
  run_cases({
      {"matrix.fill(m, 0, 0, 1, 1)\nx = m\n", "x=matrix[[1, 0, 0], [4, 5, 6]]"},
      {"matrix.fill(m, 7)\nx = m\n", "x=matrix[[7, 7, 7], [7, 7, 7]]"},
      {"x = matrix.fill(m, 0, 2, 1)\n", "error: matrix.fill range out of bounds"},
      {"x = matrix.fill(m)\n", "error: matrix operation requires value"},
      {"matrix.concat(m, matrix.new<float>(1, 3, 0))\nx = matrix.rows(m)\n", "x=3"},
      {"x = matrix.concat(m, matrix.new<float>())\n", "error: matrix.concat dimension mismatch"},
      {"matrix.add_row(m)\nx = matrix.row(m, 2)\n", "x=[na, na, na]"},
      {"matrix.add_row(m, 0, array.from(7, 8, 9))\nx = matrix.col(m, 0)\n", "x=[7, 1, 4]"},
      {"x = matrix.add_row(m, 3)\n", "error: matrix.add_row index out of bounds"},
      {"x = matrix.add_row(m, 0, array.from(1))\n", "error: matrix.add_row dimension mismatch"},
      {"x = matrix.add_row(m, 0, 5)\n", "error: matrix.add_row requires an array"},
      {"e = matrix.new<float>()\nmatrix.add_row(e, 0, array.from(1, 2, 3, 4))\nx = e\n", "x=matrix[[1, 2, 3, 4]]"},
      {"e = matrix.new<float>()\nmatrix.add_col(e, 0, array.from(1, 2))\nx = e\n", "x=matrix[[1], [2]]"},
      {"matrix.add_col(m, 1, array.from(8, 9))\nx = m\n", "x=matrix[[1, 8, 2, 3], [4, 9, 5, 6]]"},
      {"x = matrix.add_col(m, 0, array.from(1, 2, 3))\n", "error: matrix.add_col dimension mismatch"},
      {"x = matrix.add_col(m, 4)\n", "error: matrix.add_col index out of bounds"},
      {"x = matrix.remove_row(m)\n", "x=[4, 5, 6]"},
      {"r = matrix.remove_row(m, 0)\nr2 = matrix.remove_row(m)\nx = array.from(matrix.rows(m), "
       "matrix.columns(m))\n",
       "x=[0, 3]"},
      {"matrix.remove_row(m)\nmatrix.remove_row(m)\nx = matrix.remove_row(m)\n",
       "error: matrix.remove_row cannot remove from empty matrix"},
      {"x = matrix.remove_col(m, 1)\n", "x=[2, 5]"},
      {"x = matrix.remove_col(m, 3)\n", "error: matrix.remove_col index out of bounds"},
      {"matrix.reshape(m, 3, 2)\nx = m\n", "x=matrix[[1, 2], [3, 4], [5, 6]]"},
      {"x = matrix.reshape(m, 4, 2)\n", "error: matrix.reshape cannot change element count"},
      {"x = matrix.reshape(m, 3)\n", "error: matrix operation requires columns"},
      {"matrix.reverse(m)\nx = m\n", "x=matrix[[6, 5, 4], [3, 2, 1]]"},
      {"r = matrix.new<float>(2, 2, 0)\nr.set(0, 0, 1)\nr.set(0, 1, 2)\nr.set(1, 0, 3)\nr.set(1, 1, 4)\n"
       "r.reverse()\nx = r\n",
       "x=matrix[[4, 3], [2, 1]]"},
      {"matrix.swap_rows(m, 0, 1)\nx = m\n", "x=matrix[[4, 5, 6], [1, 2, 3]]"},
      {"matrix.swap_columns(m, 0, 2)\nx = m\n", "x=matrix[[3, 2, 1], [6, 5, 4]]"},
      {"x = matrix.swap_rows(m, 0, 2)\n", "error: matrix.swap_rows index out of bounds"},
      {"x = matrix.swap_columns(m, 0)\n", "error: matrix operation requires column2"},
      {"x = array.from(matrix.avg(m), matrix.min(m), matrix.max(m), matrix.mode(m))\n", "x=[3.5, 1, 6, 1]"},
      {"x = matrix.avg(matrix.new<float>(2, 2))\n", "x=na"},
      {"s = matrix.new<string>(1, 2, \"2.5\")\nx = matrix.avg(s)\n", "x=2.5"},
      {"s = matrix.new<string>(1, 2, \"abc\")\nx = matrix.avg(s)\n", "error: failed to coerce string to number: invalid float literal"},
      // A failing change leaves the matrix as it was.
      {"y = matrix.add_row(m, 0, array.from(1))\nx = m\n", "error: matrix.add_row dimension mismatch"},
  });
}

// Failures leave the matrix unchanged; the 100000-cell limit holds for growing operations.
TEST(MatrixOperationsTest, FailuresChangeNothingAndTheLimitHolds) {
  struct Failing {
    // A single statement without a newline: the loop puts it inside an indented if block and adds
    // the line end, and a second line would lack that indent.
    const char* call;
    // Without the "error: " prefix, which the loop adds.
    const char* message;
  };
  // Each call is wrong for a 2 x 2 matrix of ones: index 2 is just past the end, and 3 x 1 is
  // three cells instead of four. set and fill would write 0, so a partly done write would show
  // among the ones.
  const Failing cases[] = {
      {"matrix.concat(m, matrix.new<float>())", "matrix.concat dimension mismatch"},
      {"matrix.reshape(m, 3, 1)", "matrix.reshape cannot change element count"},
      {"matrix.add_row(m, 0, array.from(1))", "matrix.add_row dimension mismatch"},
      {"matrix.add_col(m, 0, array.from(1))", "matrix.add_col dimension mismatch"},
      {"matrix.swap_rows(m, 0, 2)", "matrix.swap_rows index out of bounds"},
      {"matrix.remove_col(m, 2)", "matrix.remove_col index out of bounds"},
      {"matrix.fill(m, 0, 0, 3)", "matrix.fill range out of bounds"},
      {"matrix.set(m, 0, 2, 0)", "matrix.set index out of bounds"},
      {"matrix.sort(m, 0, \"desc\")", "matrix.sort requires order.ascending or order.descending"},
  };
  CollectionRun run;
  // The failing call waits for bar_index 1, the second bar; with a single bar it would not run and
  // there would be no error.
  run.bars = 2;
  // Makes the run print x after the message. The script assigns x before the failing call, so x
  // has a value by the time the error comes.
  run.values_after_error = true;
  for (const Failing& c : cases)
    EXPECT_EQ(run_collection_script(std::string("var m = matrix.new<float>(2, 2, 1)\nx = m\nif bar_index == 1\n    ") +
                                        c.call + "\n",
                                    {"x"}, run),
              std::string("error: ") + c.message + " x=matrix[[1, 1], [1, 1]]")
        << c.call;
  // 50000 x 2 is exactly 100000 cells, which is still allowed, so the error comes from concat,
  // which would double it to 200000.
  EXPECT_EQ(run_array_script("m = matrix.new<float>(50000, 2, 0)\nx = matrix.concat(m, m)\n", {"x"}),
            "error: matrix exceeds the 100000 element limit");
  // The matrix is full at 100000 cells, and one more row of a single cell would make 100001.
  EXPECT_EQ(run_array_script("m = matrix.new<float>(100000, 1, 0)\nx = matrix.add_row(m)\n", {"x"}),
            "error: matrix exceeds the 100000 element limit");
  // The same edge by columns: a single row of 100000 cells cannot take one more.
  EXPECT_EQ(run_array_script("m = matrix.new<float>(1, 100000, 0)\nx = matrix.add_col(m)\n", {"x"}),
            "error: matrix exceeds the 100000 element limit");
  // Each dimension is within 100000 by itself, but together they ask for 200000 cells. The element
  // count is wrong too, 4 against 200000, and the limit is the message that must win.
  EXPECT_EQ(run_array_script("m = matrix.new<float>(1, 4, 0)\nx = matrix.reshape(m, 100000, 2)\n", {"x"}),
            "error: matrix exceeds the 100000 element limit");
}

}  // namespace
}  // namespace duru::testing

// Matrix arithmetic through scripts: operands, shapes, element types of results, and the messages.
#include <gtest/gtest.h>

#include "collections/array_script.hpp"

namespace duru::testing {
namespace {

// Defines a = [[1, 2], [3, 4]], b = [[1, 2, 3], [4, 5, 6]] (2 x 3) and s = a string matrix.
const char* kSetup =
    "a = matrix.new<int>(2, 2, 0)\na.set(0, 0, 1)\na.set(0, 1, 2)\na.set(1, 0, 3)\na.set(1, 1, 4)\n"
    "b = matrix.new<float>(2, 3, 0)\nfor i = 0 to 1\n    for j = 0 to 2\n        b.set(i, j, i * 3 + j + 1)\n"
    "s = matrix.new<string>(2, 2, \"1\")\n";

// Each row's script is glued onto kSetup and only x is read back, so a row may overwrite cells of
// a or b and the next row still starts from the listed values. The rows run from element-wise
// operations through products and powers to the square-only functions, with the refused operand
// next to the accepted one. For a singular matrix the functions differ: with a changed to [[1, 2],
// [2, 4]], det gives 0 while inv is an error.
TEST(MatrixArithmeticTest, OperationsAndMessages) {
  struct Case {
    // Script lines that run after kSetup. A row that needs cells other than those in a or b sets
    // them here before it assigns x.
    const char* body;
    // Compared as a whole string. A failed script yields only "error: " and its message, with no
    // text for x.
    const char* expected;
  };
  // Some values by hand: mult(a, b) starts with 1*1 + 2*4 = 9, and b times (1, 0, 1) is 1 + 3 = 4
  // and 4 + 6 = 10. kron(a, b) is 4 x 6; its cell (3, 5) is a(1, 1) * b(1, 2) = 4 * 6 = 24 and its
  // cell (0, 3) is a(0, 1) * b(0, 0) = 2. trace ignores an na off the diagonal, 1 + 4 = 5, but an
  // na on it makes the result na. In the limit rows, 50001 x 2 is 100002 cells for the second
  // operand alone, and 400 * 400 is 160000 for the Kronecker product.
  const Case cases[] = {
      {"x = matrix.sum(a, 1)\n", "x=matrix<int>[[2, 3], [4, 5]]"},
      {"x = matrix.diff(a, a)\n", "x=matrix<int>[[0, 0], [0, 0]]"},
      {"x = matrix.sum(id1 = a, a)\n", "x=matrix<int>[[2, 4], [6, 8]]"},
      {"x = matrix.mult(a, 2)\n", "x=matrix<int>[[2, 4], [6, 8]]"},
      {"x = matrix.mult(a, b)\n", "x=matrix<int>[[9, 12, 15], [19, 26, 33]]"},
      {"x = matrix.mult(b, array.from(1, 0, 1))\n", "x=[4, 10]"},
      {"x = matrix.mult(b, array.from(1, 0))\n", "error: matrix.mult vector dimension mismatch"},
      {"x = matrix.mult(b, a)\n", "error: matrix.mult dimension mismatch"},
      {"x = matrix.sum(a, b)\n", "error: matrix.sum dimension mismatch"},
      {"x = matrix.diff(a, b)\n", "error: matrix.diff dimension mismatch"},
      {"x = matrix.sum(a, array.from(1, 2))\n", "error: only matrix.mult accepts an array operand"},
      {"x = matrix.sum(a, na)\n", "error: matrix operation requires a non-na matrix id"},
      {"x = matrix.sum(a)\n", "error: matrix operation requires id2"},
      {"x = matrix.kron(a, 2)\n", "error: matrix.kron requires two matrices"},
      {"k = matrix.kron(a, b)\nx = array.from(k.rows(), k.columns(), k.get(3, 5), k.get(0, 3))\n",
       "x=[4, 6, 24, 2]"},
      {"x = matrix.det(a)\n", "x=-2"},
      {"x = matrix.rank(b)\n", "x=2"},
      {"x = matrix.trace(a)\n", "x=5"},
      {"x = matrix.pow(a, 2)\n", "x=matrix<int>[[7, 10], [15, 22]]"},
      {"x = matrix.pow(a, 0)\n", "x=matrix<int>[[1, 0], [0, 1]]"},
      {"x = matrix.pow(a, 1)\n", "x=matrix<int>[[1, 2], [3, 4]]"},
      {"x = matrix.pow(a, 2.5)\n", "error: matrix index/dimension must be a nonnegative integer at most 100000"},
      {"x = matrix.pow(a)\n", "error: matrix operation requires power"},
      {"x = matrix.pow(b, 2)\n", "error: matrix.pow requires a square matrix"},
      {"x = matrix.det(b)\n", "error: matrix.det requires a square matrix"},
      {"x = matrix.inv(b)\n", "error: matrix.inv requires a square matrix"},
      {"x = matrix.trace(b)\n", "error: matrix.trace requires a square matrix"},
      {"x = matrix.eigenvalues(b)\n", "error: matrix eigendecomposition requires a nonempty square matrix"},
      {"x = matrix.pinv(matrix.new<float>())\n", "error: matrix.pinv requires a nonempty rectangular matrix"},
      {"x = matrix.pinv(matrix.new<float>(1, 2))\n", "error: matrix.pinv with na/nonfinite elements is not yet supported"},
      {"a.set(0, 1, na)\nx = matrix.det(a)\n", "error: matrix.det with na/nonfinite elements is not yet supported"},
      {"a.set(0, 1, na)\nx = matrix.inv(a)\n", "error: matrix.inv with na/nonfinite elements is not yet supported"},
      {"b.set(0, 1, 1 / 0)\nx = matrix.rank(b)\n", "error: matrix.rank with na/nonfinite elements is not yet supported"},
      {"a.set(0, 1, na)\na.set(1, 0, na)\nx = matrix.trace(a)\n", "x=5"},
      {"a.set(0, 0, na)\nx = matrix.trace(a)\n", "x=na"},
      // Products start from the identity, so an na cell spreads along its column.
      {"a.set(0, 0, na)\nx = matrix.pow(a, 1)\n", "x=matrix<int>[[na, 2], [na, 4]]"},
      {"a.set(1, 0, 2)\na.set(1, 1, 4)\nx = matrix.inv(a)\n", "error: matrix.inv singular matrices are not yet supported"},
      {"a.set(1, 0, 2)\na.set(1, 1, 4)\nx = matrix.det(a)\n", "x=0"},
      {"x = matrix.rank(matrix.new<float>(3, 0))\n", "x=0"},
      {"x = matrix.det(matrix.new<float>())\n", "x=1"},
      {"e = matrix.new<float>(2, 2, 0)\ne.set(0, 1, 1)\ne.set(1, 0, 1)\nx = matrix.det(e)\n", "x=-1"},
      {"e = matrix.new<float>(2, 2, 0)\ne.set(0, 0, 1)\ne.set(1, 0, -1)\ne.set(1, 1, 1)\nx = matrix.det(e)\n", "x=1"},
      {"e = matrix.new<float>(1, 1, 5)\nx = array.concat(matrix.eigenvalues(e), matrix.row(matrix.eigenvectors(e), 0))\n",
       "x=[5, 1]"},
      {"r = matrix.new<float>(2, 2, 0)\nr.set(0, 1, 1)\nr.set(1, 0, -1)\nx = matrix.eigenvalues(r)\n",
       "error: matrix eigendecomposition with complex eigenvalues is not yet supported"},
      {"x = matrix.sum(s, 1)\n", "error: matrix arithmetic requires numeric elements"},
      {"x = matrix.det(s)\n", "error: matrix arithmetic requires numeric elements"},
      {"x = matrix.pinv(s)\n", "error: matrix arithmetic requires numeric elements"},
      {"x = matrix.eigenvectors(s)\n", "error: matrix arithmetic requires numeric elements"},
      {"x = matrix.mult(a, s)\n", "error: matrix arithmetic requires numeric elements"},
      {"x = matrix.mult(matrix.new<float>(1, 50001, 1), matrix.new<float>(50001, 2, 1))\n",
       "error: matrix exceeds the 100000 element limit"},
      {"x = matrix.kron(matrix.new<float>(400, 1, 1), matrix.new<float>(400, 1, 1))\n",
       "error: matrix exceeds the 100000 element limit"},
  };
  // kSetup becomes a std::string first, because two C string pointers cannot be joined with +.
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed body tells which row
  // failed.
  for (const Case& c : cases) EXPECT_EQ(run_array_script(std::string(kSetup) + c.body, {"x"}), c.expected) << c.body;
}

// Element types of results: inv is always float, the others keep the first operand's.
TEST(MatrixArithmeticTest, ResultElementTypes) {
  // The 1 x 1 inputs can be checked by hand: 4 has the inverse and pseudo-inverse 0.25, and the
  // eigenvector of a 1 x 1 matrix is 1. t and k each mix an int first operand with a float second
  // one, which shows which of the two sets the element type.
  const char* body =
      "i = matrix.inv(matrix.new<int>(1, 1, 4))\np = matrix.pinv(matrix.new<int>(1, 1, 4))\nv = matrix.eigenvectors(matrix.new<int>(1, 1, 3))\n"
      "t = matrix.sum(a, 0.5)\nk = matrix.kron(matrix.new<int>(1, 1, 2), b)\n";
  // A float matrix prints as plain matrix and an int one as matrix<int>. The tag does not round
  // the cells: p holds 0.25 and t holds 1 + 0.5 = 1.5 under matrix<int>. The values come out in
  // the order of the name list, separated by spaces.
  EXPECT_EQ(run_array_script(std::string(kSetup) + body, {"i", "p", "v", "t", "k"}),
            "i=matrix[[0.25]] p=matrix<int>[[0.25]] v=matrix<int>[[1]] "
            "t=matrix<int>[[1.5, 2.5], [3.5, 4.5]] k=matrix<int>[[2, 4, 6], [8, 10, 12]]");
}

}  // namespace
}  // namespace duru::testing

// Matrix arithmetic and linear algebra: sums, differences and products (by a matrix, a number or a
// vector), Kronecker products, the elimination behind det, inv and rank, trace and integer powers, and the
// doors to the pseudo-inverse and the eigen decomposition. None of them changes its operands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "collections/matrix_storage.hpp"
#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// Whether the name is one of sum, diff, mult, kron, det, inv, rank, trace, pow, pinv, eigenvalues and
// eigenvectors.
bool is_matrix_arithmetic(std::string_view name);

// One of those operations on the matrix read into `a`.
Result<Value> matrix_arithmetic(std::string_view name, const MatrixData& a, const MatrixArgs& args);

// Gauss-Jordan elimination with partial pivoting (the largest magnitude, the last row on ties; pivots
// compared with exactly 0). The rank is the number of pivot rows; the determinant is the product of the
// pivots with a sign per row swap when of full rank, else +0; `inverse` is the eliminated identity when
// asked for (meaningful only at full rank).
struct Elimination {
  double determinant = 1;
  std::uint64_t rank = 0;
  bool full_rank = true;
  NumericRows inverse;
};
Elimination eliminate(NumericRows m, std::uint64_t columns, bool with_inverse);

// The position (row, column) of the first NaN or infinite cell, row by row, or none.
std::optional<std::pair<std::size_t, std::size_t>> next_nonfinite_element(const NumericRows& rows);

// The product of two numeric matrices (a's columns equal b's rows), each sum in order of k from -0.
NumericRows multiply_numeric(const NumericRows& a, const NumericRows& b, std::uint64_t b_columns);

}  // namespace duru

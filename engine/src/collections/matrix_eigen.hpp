// Real eigenvalues and eigenvectors of a square numeric matrix.
//
// A symmetric matrix (within a tolerance that grows with its size) is reduced to tridiagonal form by
// Householder reflections and solved by the implicit QL method: its eigenvalues come out in non-increasing
// order with orthonormal eigenvectors. Any other matrix is reduced to Hessenberg form and brought to real
// Schur form by the Francis double-shift QR iteration, its eigenvectors found by back-substitution (not
// normalised). Complex eigenvalues are refused. Both paths have iteration limits and work on private copies.
#pragma once

#include <vector>

#include "collections/matrix_storage.hpp"
#include "support/error.hpp"

namespace duru {

struct EigenDecomposition {
  std::vector<double> values;
  NumericRows vectors;  // column k belongs to values[k]
};

// The decomposition of n rows of n values; the rows are read, not changed.
Result<EigenDecomposition> matrix_eigen(const NumericRows& rows);

// The non-symmetric path on its own.
Result<EigenDecomposition> eigen_general(const NumericRows& rows);

}  // namespace duru

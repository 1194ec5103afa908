// The Moore-Penrose pseudo-inverse of a numeric matrix, from a singular value decomposition.
//
// The decomposition is the Golub-Kahan-Reinsch method in the arrangement of LINPACK's DSVDC: Householder
// bidiagonalisation, then implicit-shift QR sweeps on the bidiagonal matrix. It runs under a budget of
// passes and checks its working values for finiteness, so a pathological input ends with a message instead
// of a loop or a result made of infinities. Singular values at or below a relative cut-off count as zero.
#pragma once

#include <vector>

#include "collections/matrix_storage.hpp"
#include "support/error.hpp"

namespace duru {

// The pseudo-inverse (n rows of m) of m rows of n values; the rows are read, not changed.
Result<NumericRows> matrix_pinv(const NumericRows& rows);

struct SingularValueDecomposition {
  std::vector<double> s;  // non-increasing, all >= 0
  NumericRows u;          // r x c: the left singular vectors as columns
  NumericRows v;          // c x c: the right singular vectors as columns
};

// B = U diag(s) V^T for B of r rows and c columns, r >= c >= 1 (taken over and worked on in place).
Result<SingularValueDecomposition> pinv_svd(NumericRows b);

}  // namespace duru

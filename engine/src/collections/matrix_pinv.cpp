// Singular value decomposition and the pseudo-inverse built on it.
#include "collections/matrix_pinv.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace duru {

namespace {

// The spacing of doubles at 1, used as the relative precision in the convergence tests and the
// rank cutoff.
constexpr double kEps = 0x1p-52;
// An absolute floor for the convergence tests, so that an entry can still count as negligible when
// its neighbours are zero.
constexpr double kTiny = 0x1p-966;

bool all_finite(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); });
}

bool all_finite(const NumericRows& rows) {
  return std::all_of(rows.begin(), rows.end(), [](const auto& row) { return all_finite(row); });
}

// The pair (x, y) of columns j and k of `m` turned by the rotation (cs, sn): x' = cs x + sn y, y' = cs y - sn x.
void rotate_columns(NumericRows& m, std::size_t j, std::size_t k, double cs, double sn) {
  for (auto& row : m) {
    // The new value for column j waits in `t` because the next line still needs the old one.
    const double t = cs * row[j] + sn * row[k];
    row[k] = -sn * row[j] + cs * row[k];
    row[j] = t;
  }
}

void swap_columns(NumericRows& m, std::size_t j, std::size_t k) {
  for (auto& row : m) std::swap(row[j], row[k]);
}

}  // namespace

// Reduces the matrix to two diagonals, builds U and V from the reflections used, then iterates
// until the upper diagonal vanishes. It needs at least one row and one column; matrix_pinv also
// transposes wide input so that m >= n. The argument is taken by value because the reduction
// overwrites it.
Result<SingularValueDecomposition> pinv_svd(NumericRows a) {
  const std::size_t m = a.size();     // r
  const std::size_t n = a[0].size();  // c
  SingularValueDecomposition out;
  std::vector<double>& s = out.s;
  NumericRows& u = out.u;
  NumericRows& v = out.v;
  s.assign(n, 0.0);
  u.assign(m, std::vector<double>(n, 0.0));
  v.assign(n, std::vector<double>(n, 0.0));
  std::vector<double> e(n, 0.0);
  std::vector<double> work(m, 0.0);

  // Householder reduction to bidiagonal form.
  const std::size_t nct = std::min(m - 1, n);
  // The number of row reflections. The test on n keeps the unsigned n - 2 from wrapping for a
  // single column. A 4 by 3 matrix has nct = 3 and nrt = 1.
  const std::size_t nrt = n >= 2 ? std::min(n - 2, m) : 0;
  for (std::size_t k = 0; k < std::max(nct, nrt); ++k) {
    if (k < nct) {
      s[k] = 0;
      // The column norm is built with hypot, which avoids overflow from squaring large entries.
      for (std::size_t i = k; i < m; ++i) s[k] = std::hypot(s[k], a[i][k]);
      if (s[k] != 0.0) {
        // Giving the norm the sign of the pivot makes the scaled pivot non-negative, so adding 1
        // cannot cancel and the later division by it is sound. The column (3, 4) has norm 5,
        // becomes (1.6, 0.8), and s[k] ends as -5.
        if (a[k][k] < 0.0) s[k] = -s[k];
        for (std::size_t i = k; i < m; ++i) a[i][k] /= s[k];
        a[k][k] += 1.0;
      }
      s[k] = -s[k];
    }
    for (std::size_t j = k + 1; j < n; ++j) {
      if (k < nct && s[k] != 0.0) {
        double t = 0;
        for (std::size_t i = k; i < m; ++i) t += a[i][k] * a[i][j];
        // Applies the reflection to a later column. With the vector (1.6, 0.8), a column (3, 4)
        // gives t = -8 / 1.6 = -5 and becomes (-5, 0).
        t = -t / a[k][k];
        for (std::size_t i = k; i < m; ++i) a[i][j] += t * a[i][k];
      }
      e[j] = a[k][j];
    }
    if (k < nct)
      for (std::size_t i = k; i < m; ++i) u[i][k] = a[i][k];
    if (k < nrt) {
      // The same reflection is now built from row k, held in `e`, to clear what lies right of the
      // upper diagonal.
      e[k] = 0;
      for (std::size_t i = k + 1; i < n; ++i) e[k] = std::hypot(e[k], e[i]);
      if (e[k] != 0.0) {
        if (e[k + 1] < 0.0) e[k] = -e[k];
        for (std::size_t i = k + 1; i < n; ++i) e[i] /= e[k];
        e[k + 1] += 1.0;
      }
      e[k] = -e[k];
      if (k + 1 < m && e[k] != 0.0) {
        // `work` gathers the products of the remaining rows with the reflection vector, so the
        // update can then run column by column.
        for (std::size_t i = k + 1; i < m; ++i) work[i] = 0.0;
        for (std::size_t j = k + 1; j < n; ++j)
          for (std::size_t i = k + 1; i < m; ++i) work[i] += e[j] * a[i][j];
        for (std::size_t j = k + 1; j < n; ++j) {
          const double t = -e[j] / e[k + 1];
          for (std::size_t i = k + 1; i < m; ++i) a[i][j] += t * work[i];
        }
      }
      for (std::size_t i = k + 1; i < n; ++i) v[i][k] = e[i];
    }
  }

  // The bidiagonal matrix of order p, and U and V generated from the stored reflections.
  std::size_t p = n;
  // A square matrix has one column fewer to reflect than it has diagonal entries, so the last
  // entry is taken as it stands.
  if (nct < n) s[nct] = a[nct][nct];
  if (nrt + 1 < p) e[nrt] = a[nrt][p - 1];
  e[p - 1] = 0.0;
  for (std::size_t j = nct; j < n; ++j) {
    for (std::size_t i = 0; i < m; ++i) u[i][j] = 0.0;
    u[j][j] = 1.0;
  }
  // The reflections are applied from last to first, so step k has to touch only rows and columns
  // from k on. The loop form lets an unsigned index count down through 0.
  for (std::size_t kk = nct; kk-- > 0;) {
    const std::size_t k = kk;
    if (s[k] != 0.0) {
      for (std::size_t j = k + 1; j < n; ++j) {
        double t = 0;
        for (std::size_t i = k; i < m; ++i) t += u[i][k] * u[i][j];
        t = -t / u[k][k];
        for (std::size_t i = k; i < m; ++i) u[i][j] += t * u[i][k];
      }
      // Column k of U is the unit vector minus the stored vector: (1.6, 0.8) gives (-0.6, -0.8),
      // which times s[k] = -5 restores (3, 4).
      for (std::size_t i = k; i < m; ++i) u[i][k] = -u[i][k];
      u[k][k] = 1.0 + u[k][k];
      for (std::size_t i = 0; i < k; ++i) u[i][k] = 0.0;
    } else {
      for (std::size_t i = 0; i < m; ++i) u[i][k] = 0.0;
      u[k][k] = 1.0;
    }
  }
  for (std::size_t kk = n; kk-- > 0;) {
    const std::size_t k = kk;
    if (k < nrt && e[k] != 0.0) {
      for (std::size_t j = k + 1; j < n; ++j) {
        double t = 0;
        for (std::size_t i = k + 1; i < n; ++i) t += v[i][k] * v[i][j];
        t = -t / v[k + 1][k];
        for (std::size_t i = k + 1; i < n; ++i) v[i][j] += t * v[i][k];
      }
    }
    // The row reflection k acts from index k + 1 on, so column k becomes a unit vector once its
    // stored vector has been used.
    for (std::size_t i = 0; i < n; ++i) v[i][k] = 0.0;
    v[k][k] = 1.0;
  }

  // Implicit-shift QR sweeps, under one budget of passes for the whole decomposition.
  const std::size_t pp = p - 1;
  // Allows 1000 passes for each column, capped where the product would overflow.
  const std::uint64_t budget =
      n > std::numeric_limits<std::uint64_t>::max() / 1000 ? std::numeric_limits<std::uint64_t>::max() : 1000 * n;
  std::uint64_t passes = 0;
  while (p > 0) {
    if (passes == budget) return EngineError("matrix.pinv SVD did not converge");
    ++passes;
    if (!all_finite(s) || !all_finite(e)) return EngineError("matrix.pinv SVD produced nonfinite intermediate values");
    // k = -1 is kept as k = 0 with `none` set; positions are shifted by one below.
    std::ptrdiff_t k;
    int kase;
    const std::ptrdiff_t ip = static_cast<std::ptrdiff_t>(p);
    // Looks upward from the end for a negligible upper-diagonal entry, which splits the matrix. If
    // none is found, k ends at -1 and the active block starts at 0.
    for (k = ip - 2; k >= 0; --k) {
      if (std::fabs(e[k]) <= kTiny + kEps * (std::fabs(s[k]) + std::fabs(s[k + 1]))) {
        e[k] = 0.0;
        break;
      }
    }
    if (k == ip - 2) {
      kase = 4;
    } else {
      std::ptrdiff_t ks;
      for (ks = ip - 1; ks > k; --ks) {
        // At ks = k + 1 the entry before it is left out: it was just set to zero, or does not
        // exist when k is -1.
        const double t = std::fabs(e[ks]) + (ks != k + 1 ? std::fabs(e[ks - 1]) : 0.0);
        if (std::fabs(s[ks]) <= kTiny + kEps * t) {
          s[ks] = 0.0;
          break;
        }
      }
      if (ks == k) {
        kase = 3;
      } else if (ks == ip - 1) {
        kase = 1;
      } else {
        kase = 2;
        k = ks;
      }
    }
    // From here k is the first index of the active block, which ends at p - 1.
    ++k;
    const std::size_t uk = static_cast<std::size_t>(k);

    if (kase == 1) {
      // Deflate a negligible s[p-1].
      double f = e[p - 2];
      e[p - 2] = 0.0;
      // The entry beside the zero is pushed upward by rotations of V until it leaves the block; at
      // j = k there is nothing further up to carry it to.
      for (std::ptrdiff_t j = ip - 2; j >= k; --j) {
        const double t = std::hypot(s[j], f);
        const double cs = s[j] / t;
        const double sn = f / t;
        s[j] = t;
        if (j != k) {
          f = -sn * e[j - 1];
          e[j - 1] = cs * e[j - 1];
        }
        rotate_columns(v, static_cast<std::size_t>(j), p - 1, cs, sn);
      }
    } else if (kase == 2) {
      // Split at a negligible s[k-1].
      double f = e[uk - 1];
      e[uk - 1] = 0.0;
      // Here the entry is pushed downward instead, by rotations of U against column k - 1.
      for (std::size_t j = uk; j < p; ++j) {
        const double t = std::hypot(s[j], f);
        const double cs = s[j] / t;
        const double sn = f / t;
        s[j] = t;
        f = -sn * e[j];
        e[j] = cs * e[j];
        rotate_columns(u, j, uk - 1, cs, sn);
      }
    } else if (kase == 3) {
      // One QR sweep with the shift from the trailing 2 x 2 block.
      const double scale = std::max({std::fabs(s[p - 1]), std::fabs(s[p - 2]), std::fabs(e[p - 2]),
                                     std::fabs(s[uk]), std::fabs(e[uk])});
      // Dividing by the largest of the five magnitudes keeps the squares and products below from
      // overflowing.
      const double sp = s[p - 1] / scale;
      const double spm1 = s[p - 2] / scale;
      const double epm1 = e[p - 2] / scale;
      const double sk = s[uk] / scale;
      const double ek = e[uk] / scale;
      const double b = ((spm1 + sp) * (spm1 - sp) + epm1 * epm1) / 2.0;
      const double c = (sp * epm1) * (sp * epm1);
      double shift = 0.0;
      if (b != 0.0 || c != 0.0) {
        // sp * sp - shift is the eigenvalue nearest sp * sp of the 2 by 2 block with diagonal
        // spm1^2 + epm1^2, sp^2 and off-diagonal sp * epm1. With all three at 1, b = 0.5 and c =
        // 1, so shift is about 0.618 and the eigenvalue 0.382. The root takes the sign of b so
        // that the sum does not cancel.
        shift = std::sqrt(b * b + c);
        if (b < 0.0) shift = -shift;
        shift = c / (b + shift);
      }
      double f = (sk + sp) * (sk - sp) + shift;
      double g = sk * ek;
      // Each step rotates two columns of V, which puts a stray entry below the diagonal, then two
      // of U, which moves it above; `g` carries it along until it drops off the end of the block.
      for (std::size_t j = uk; j + 1 < p; ++j) {
        double t = std::hypot(f, g);
        double cs = f / t;
        double sn = g / t;
        if (j != uk) e[j - 1] = t;
        f = cs * s[j] + sn * e[j];
        e[j] = cs * e[j] - sn * s[j];
        g = sn * s[j + 1];
        s[j + 1] = cs * s[j + 1];
        rotate_columns(v, j, j + 1, cs, sn);
        t = std::hypot(f, g);
        cs = f / t;
        sn = g / t;
        s[j] = t;
        f = cs * e[j] + sn * s[j + 1];
        s[j + 1] = -sn * e[j] + cs * s[j + 1];
        g = sn * e[j + 1];
        e[j + 1] = cs * e[j + 1];
        if (j + 1 < m) rotate_columns(u, j, j + 1, cs, sn);
      }
      e[p - 2] = f;
    } else {
      // Convergence: make the singular value non-negative and move it into order.
      std::size_t at = uk;
      if (s[at] <= 0.0) {
        s[at] = s[at] < 0.0 ? -s[at] : 0.0;
        // Negating the matching column of V along with the value leaves the product U S V^T
        // unchanged.
        for (std::size_t i = 0; i <= pp; ++i) v[i][at] = -v[i][at];
      }
      // The values after this one are already in order, so moving it down past larger ones keeps
      // them non-increasing: 2 before (5, 1) gives 5, 2, 1. matrix_pinv relies on s[0] being the
      // largest.
      while (at < pp && s[at] < s[at + 1]) {
        std::swap(s[at], s[at + 1]);
        swap_columns(v, at, at + 1);
        if (at + 1 < m) swap_columns(u, at, at + 1);
        ++at;
      }
      --p;
    }
  }
  if (!all_finite(s) || !all_finite(u) || !all_finite(v)) return EngineError("matrix.pinv SVD produced nonfinite output");
  return out;
}

Result<NumericRows> matrix_pinv(const NumericRows& rows) {
  const std::size_t m = rows.size();
  const std::size_t n = m ? rows[0].size() : 0;
  if (m == 0 || n == 0 || std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.size() != n; }))
    return EngineError("matrix.pinv requires a nonempty rectangular matrix");
  if (exceeds_matrix_limit(m, n)) return EngineError("matrix.pinv exceeds the 100000 element limit");
  if (!all_finite(rows)) return EngineError("matrix.pinv with na/nonfinite elements is not yet supported");
  const bool tall = m >= n;
  NumericRows b;
  if (tall) {
    b = rows;
  } else {
    // A wide matrix is transposed, so the decomposition sees at least as many rows as columns.
    b.assign(n, std::vector<double>(m));
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < n; ++j) b[j][i] = rows[i][j];
  }
  DURU_TRY_ASSIGN(SingularValueDecomposition svd, pinv_svd(std::move(b)));
  // The cutoff scales with the size and the largest singular value: a 3 by 2 matrix with s[0] = 4
  // gives 12 * 2^-52, about 2.7e-15.
  double tol = static_cast<double>(std::max(m, n)) * svd.s[0] * kEps;
  // The floor keeps the reciprocals of accepted values below 2^511, and gives a zero matrix a
  // positive cutoff.
  tol = std::max(tol, 0x1p-511);
  if (!std::isfinite(tol)) return EngineError("matrix.pinv rank cutoff overflowed");
  const std::size_t c = svd.s.size();
  std::vector<double> w(c);
  // Values at or below the cutoff count as zero and get weight 0 instead of a huge reciprocal, so
  // a rank-deficient matrix still has a result and a zero matrix yields zeros.
  for (std::size_t j = 0; j < c; ++j) w[j] = svd.s[j] > tol ? 1.0 / svd.s[j] : 0.0;
  // R = X diag(w) Y^T: V and U for a tall matrix, U and V for a wide one (decomposed transposed).
  const NumericRows& x = tall ? svd.v : svd.u;
  const NumericRows& y = tall ? svd.u : svd.v;
  // The result has the transposed shape. For the column (3, 4) the one singular value is 5, its
  // weight 0.2, and the result the row (0.12, 0.16).
  NumericRows result(n, std::vector<double>(m));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < m; ++j) {
      double sum = 0;
      for (std::size_t k = 0; k < c; ++k) sum += x[i][k] * (w[k] * y[j][k]);
      result[i][j] = sum;
    }
  if (!all_finite(result)) return EngineError("matrix.pinv produced nonfinite output");
  return result;
}

}  // namespace duru

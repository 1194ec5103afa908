// Eigen decomposition: tridiagonal QL for symmetric matrices, Hessenberg and Schur for the others.
#include "collections/matrix_eigen.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace duru {

namespace {

// Finds the real eigenvalues of a square matrix with their eigenvectors, column j of `vectors`
// belonging to entry j of `values`. `matrix_eigen` checks shape and finiteness, then takes one of
// two routes by a symmetry test. The symmetric route reduces to a tridiagonal matrix, iterates on
// it with rotations and sorts the values downwards. The general route reduces to Hessenberg form,
// iterates to a triangular form and solves that for the vectors; its values stay in the order
// found, and complex ones are refused. Each route applies its transformations to a second matrix
// as it goes, which becomes the vectors. The constant, 2^-53, is the relative size below which a
// term is dropped.
constexpr double kHalfEps = 0x1p-53;

NumericRows identity(std::size_t n) {
  NumericRows r(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) r[i][i] = 1.0;
  return r;
}

// `d` collects the diagonal and `e` the entries beside it, while row k of `w`, right of the
// diagonal, is reused to hold reflector k with its factor in `beta`. Needs n of at least 1,
// because `n - 1` is used unsigned.
Result<EigenDecomposition> eigen_symmetric(const NumericRows& a) {
  const std::size_t n = a.size();
  NumericRows w = a;
  std::vector<double> d(n, 0.0), e(n, 0.0), beta(n, 0.0);
  std::vector<bool> reflected(n, false);
  // Householder tridiagonalisation, reading only the upper triangle.
  for (std::size_t k = 0; k + 1 < n; ++k) {
    d[k] = w[k][k];
    double sigma = 0;
    for (std::size_t h = k + 1; h < n; ++h) sigma += w[k][h] * w[k][h];
    // The sign is opposite to the entry's, so the subtraction below adds magnitudes and loses no
    // digits. For a row tail of (3, 4), `e` is -5, the reflector is (8, 4) and `b` is 1/40, which
    // is 2 divided by its squared length 80.
    e[k] = w[k][k + 1] > 0 ? -std::sqrt(sigma) : std::sqrt(sigma);
    // The tail is already zero; no reflector is stored, and dividing by `e[k]` is avoided.
    if (sigma == 0) continue;
    w[k][k + 1] -= e[k];
    const double b = -1.0 / (e[k] * w[k][k + 1]);
    beta[k] = b;
    reflected[k] = true;
    const std::size_t lo = k + 1;
    std::vector<double> p(n, 0.0);
    for (std::size_t i = lo; i < n; ++i) {
      double sum = 0;
      // Only cells with i <= j are kept up to date, so a cell below the diagonal is read from its
      // mirror.
      for (std::size_t j = lo; j < n; ++j) sum += (i <= j ? w[i][j] : w[j][i]) * w[k][j];
      p[i] = b * sum;
    }
    double pv = 0;
    for (std::size_t i = lo; i < n; ++i) pv += p[i] * w[k][i];
    const double kk = b / 2 * pv;
    std::vector<double> q(n, 0.0);
    // `p` and `q` allow the reflection to be applied from both sides in one update, subtracting q
    // * v and v * q from each cell instead of multiplying two matrices.
    for (std::size_t i = lo; i < n; ++i) q[i] = p[i] - kk * w[k][i];
    for (std::size_t i = lo; i < n; ++i)
      for (std::size_t j = i; j < n; ++j) w[i][j] -= q[i] * w[k][j] + w[k][i] * q[j];
  }
  d[n - 1] = w[n - 1][n - 1];

  // Q = H_0 H_1 ... H_{n-2}, applied from the last reflector to the first.
  NumericRows ev = identity(n);
  for (std::size_t kk = n - 1; kk-- > 0;) {
    if (!reflected[kk]) continue;
    for (std::size_t col = 0; col < n; ++col) {
      double dot = 0;
      for (std::size_t i = kk + 1; i < n; ++i) dot += w[kk][i] * ev[i][col];
      const double f = beta[kk] * dot;
      for (std::size_t i = kk + 1; i < n; ++i) ev[i][col] -= f * w[kk][i];
    }
  }

  // Values negligible against the largest entry of the tridiagonal matrix are exactly zero.
  double g = 0;
  for (std::size_t i = 0; i < n; ++i) g = std::max({g, std::fabs(d[i]), std::fabs(e[i])});
  if (g != 0)
    for (std::size_t i = 0; i < n; ++i) {
      if (std::fabs(d[i]) <= g * kHalfEps) d[i] = 0;
      if (std::fabs(e[i]) <= g * kHalfEps) e[i] = 0;
    }

  // Implicit QL.
  for (std::size_t l = 0; l < n; ++l) {
    int iterations = 0;
    while (true) {
      // Finds the end of the block that starts at `l`. An off-diagonal entry counts as zero when
      // adding it to its neighbours' magnitudes doesn't change the sum; if that holds at once,
      // `d[l]` is settled.
      std::size_t m = l;
      for (; m + 1 < n; ++m) {
        const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
        if (std::fabs(e[m]) + dd == dd) break;
      }
      if (m == l) break;
      // The limit is per eigenvalue: `iterations` starts again with each `l`.
      if (iterations == 30) return EngineError("matrix implicit QL failed to converge");
      ++iterations;
      const double h = (d[l + 1] - d[l]) / (2 * e[l]);
      // Giving `r` the sign of `h` keeps the magnitude of h + r at 1 or more, so the division in
      // the shift below can't be by zero. `e[l]` is not zero here either, or the block would have
      // ended at `l`.
      double r = std::copysign(std::sqrt(h * h + 1), h);
      double gg = d[m] - d[l] + e[l] / (h + r);
      double s = 1, c = 1, p = 0;
      // Rotates neighbouring pairs from the bottom of the block up to `l`; `s`, `c` and `p` carry
      // over from one pair to the next.
      for (std::size_t i = m; i-- > l;) {
        const double f = s * e[i];
        const double b = c * e[i];
        // The length of (f, gg) with the larger magnitude factored out, so that squaring large
        // values doesn't overflow.
        r = std::fabs(f) >= std::fabs(gg) ? f * std::sqrt((gg / f) * (gg / f) + 1)
                                          : gg * std::sqrt((f / gg) * (f / gg) + 1);
        e[i + 1] = r;
        s = f / r;
        c = gg / r;
        gg = d[i + 1] - p;
        r = (d[i] - gg) * s + 2 * c * b;
        p = s * r;
        d[i + 1] = gg + p;
        gg = c * r - b;
        // The same rotation on columns i and i + 1 keeps each column with its value in `d`. The
        // old entry is saved because it is overwritten first.
        for (auto& row : ev) {
          const double old = row[i + 1];
          row[i + 1] = s * row[i] + c * old;
          row[i] = c * row[i] - s * old;
        }
      }
      d[l] -= p;
      e[l] = gg;
      e[m] = 0;
    }
  }

  // Non-increasing order, the first of equal largest values kept in front.
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t best = k;
    for (std::size_t i = k + 1; i < n; ++i)
      if (d[i] > d[best]) best = i;
    if (best != k) {
      std::swap(d[k], d[best]);
      // Columns must move with their values, or the pairing of value and vector is lost.
      for (auto& row : ev) std::swap(row[k], row[best]);
    }
  }
  double f = 0;
  for (double x : d) f = std::max(f, std::fabs(x));
  // Clears what rounding leaves of a zero eigenvalue, measured against the largest magnitude. An
  // all-zero result needs no clearing.
  if (f != 0)
    for (double& x : d)
      if (std::fabs(x) < f * kHalfEps) x = 0;
  return EigenDecomposition{std::move(d), std::move(ev)};
}

// Sums magnitudes from one place left of the diagonal onwards; cells further left are not read.
// The sum serves as a scale where neighbouring entries are all zero.
double schur_norm(const NumericRows& h) {
  const std::size_t n = h.size();
  double norm = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i > 0 ? i - 1 : 0; j < n; ++j) norm += std::fabs(h[i][j]);
  return norm;
}

}  // namespace

// `h` is turned step by step into the triangular form while `v` gathers the transformations; both
// are then overwritten to give the vectors. Expects the nonempty, square, finite input that
// `matrix_eigen` ensures.
Result<EigenDecomposition> eigen_general(const NumericRows& a) {
  const std::size_t n = a.size();
  const double eps = kHalfEps;
  NumericRows h = a;
  NumericRows v = identity(n);
  std::vector<double> ort(n, 0.0);

  // Hessenberg reduction by orthogonal similarity.
  for (std::size_t m = 1; m + 1 < n; ++m) {
    // Dividing the column by its sum of magnitudes keeps the squares below from overflowing or
    // vanishing.
    double scale = 0;
    for (std::size_t i = m; i < n; ++i) scale += std::fabs(h[i][m - 1]);
    // Nothing to reflect when the column is already zero from row m down.
    if (!(scale > 5e-324)) continue;
    double hh = 0;
    for (std::size_t i = n; i-- > m;) {
      ort[i] = h[i][m - 1] / scale;
      hh += ort[i] * ort[i];
    }
    const double g = ort[m] > 0 ? -std::sqrt(hh) : std::sqrt(hh);
    // With `g` opposite in sign to `ort[m]`, this becomes half the squared length of the
    // reflector, the divisor needed in both loops below.
    hh -= ort[m] * g;
    ort[m] -= g;
    for (std::size_t j = m; j < n; ++j) {
      double f = 0;
      for (std::size_t i = n; i-- > m;) f += ort[i] * h[i][j];
      f /= hh;
      for (std::size_t i = m; i < n; ++i) h[i][j] -= f * ort[i];
    }
    // The same reflection from the right. Applying it on both sides is what keeps the eigenvalues
    // unchanged.
    for (std::size_t i = 0; i < n; ++i) {
      double f = 0;
      for (std::size_t j = n; j-- > m;) f += ort[j] * h[i][j];
      f /= hh;
      for (std::size_t j = m; j < n; ++j) h[i][j] -= f * ort[j];
    }
    // Of the reflector only its head is kept in `ort`; the tail still lies in column m - 1 of `h`,
    // below the entry written next, and is read back when `v` is built.
    ort[m] = scale * ort[m];
    h[m][m - 1] = scale * g;
  }
  // The transformations accumulated into V, from the last column back.
  for (std::size_t m = n >= 2 ? n - 2 : 0; m >= 1 && m + 1 < n; --m) {
    if (h[m][m - 1] != 0.0) {
      for (std::size_t i = m + 1; i < n; ++i) ort[i] = h[i][m - 1];
      for (std::size_t j = m; j < n; ++j) {
        double g = 0;
        for (std::size_t i = m; i < n; ++i) g += ort[i] * v[i][j];
        // Two divisions instead of one by the product, which could underflow. The two divisors
        // have opposite signs, so the addition below subtracts the reflection.
        g = (g / ort[m]) / h[m][m - 1];
        for (std::size_t i = m; i < n; ++i) v[i][j] += g * ort[i];
      }
    }
  }
  // Must follow the accumulation above, which still reads the reflector tails from these cells.
  for (std::size_t i = 2; i < n; ++i)
    for (std::size_t j = 0; j + 1 < i; ++j) h[i][j] = 0;

  double norm = schur_norm(h);

  // Schur iteration from the bottom of the active block.
  std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(n) - 1;
  // Total of the shifts taken off the diagonal by the special steps below; it is added back when
  // an eigenvalue is split off.
  double exshift = 0;
  int iter = 0;
  double p = 0, q = 0, r = 0, s = 0, z = 0, w = 0, x = 0, y = 0;
  auto H = [&](std::ptrdiff_t i, std::ptrdiff_t j) -> double& {
    return h[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  };
  auto V = [&](std::ptrdiff_t i, std::ptrdiff_t j) -> double& {
    return v[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
  };
  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(n);
  while (nn >= 0) {
    std::ptrdiff_t l = nn;
    // Looks upwards for a negligible subdiagonal entry; rows l to nn then form a block that can be
    // treated alone.
    while (l > 0) {
      s = std::fabs(H(l - 1, l - 1)) + std::fabs(H(l, l));
      if (s == 0.0) s = norm;
      if (std::fabs(H(l, l - 1)) < eps * s) break;
      --l;
    }
    if (l == nn) {
      H(nn, nn) += exshift;
      --nn;
      iter = 0;
    } else if (l == nn - 1) {
      // A 2 by 2 block is left. For {{4, 1}, {2, 3}}, `w` is 2, `p` 0.5 and `q` 2.25, so the roots
      // are real; `z` becomes 2 and the rotation leaves 5 and 2 on the diagonal.
      w = H(nn, nn - 1) * H(nn - 1, nn);
      p = (H(nn - 1, nn - 1) - H(nn, nn)) / 2.0;
      q = p * p + w;
      H(nn, nn) += exshift;
      H(nn - 1, nn - 1) += exshift;
      // A negative `q` means a complex pair. The block then keeps its subdiagonal entry, which the
      // test after the loop looks for.
      if (q >= 0) {
        z = p >= 0 ? p + std::sqrt(q) : p - std::sqrt(q);
        x = H(nn, nn - 1);
        s = std::fabs(x) + std::fabs(z);
        p = x / s;
        q = z / s;
        r = std::sqrt(p * p + q * q);
        p /= r;
        q /= r;
        // The rotation covers whole rows and columns, not just the block, because the vectors are
        // later solved from the full triangular form. `v` follows with the same rotation.
        for (std::ptrdiff_t j = nn - 1; j < size; ++j) {
          z = H(nn - 1, j);
          H(nn - 1, j) = q * z + p * H(nn, j);
          H(nn, j) = q * H(nn, j) - p * z;
        }
        for (std::ptrdiff_t i = 0; i <= nn; ++i) {
          z = H(i, nn - 1);
          H(i, nn - 1) = q * z + p * H(i, nn);
          H(i, nn) = q * H(i, nn) - p * z;
        }
        for (std::ptrdiff_t i = 0; i < size; ++i) {
          z = V(i, nn - 1);
          V(i, nn - 1) = q * z + p * V(i, nn);
          V(i, nn) = q * V(i, nn) - p * z;
        }
      }
      nn -= 2;
      iter = 0;
    } else {
      x = H(nn, nn);
      y = H(nn - 1, nn - 1);
      w = H(nn, nn - 1) * H(nn - 1, nn);
      // Ten passes without a split call for an unusual shift to break a possible cycle. Taking `x`
      // off the diagonal is recorded in `exshift`; a second kind of shift follows at pass 30.
      if (iter == 10) {
        exshift += x;
        for (std::ptrdiff_t i = 0; i <= nn; ++i) H(i, i) -= x;
        s = std::fabs(H(nn, nn - 1)) + std::fabs(H(nn - 1, nn - 2));
        x = y = 0.75 * s;
        w = -0.4375 * s * s;
      }
      if (iter == 30) {
        s = (y - x) / 2.0;
        s = s * s + w;
        if (s > 0) {
          s = std::sqrt(s);
          if (y < x) s = -s;
          s = x - w / ((y - x) / 2.0 + s);
          for (std::ptrdiff_t i = 0; i <= nn; ++i) H(i, i) -= s;
          exshift += s;
          x = y = w = 0.964;
        }
      }
      ++iter;
      if (iter > 100) return EngineError("matrix Schur decomposition failed to converge");
      // Two consecutive small subdiagonal elements.
      std::ptrdiff_t m = nn - 2;
      // Seeks the lowest row where the step may start. `p`, `q` and `r` are the first column of
      // the double shift, scaled to a magnitude sum of 1, and are used as they stand when `k`
      // equals `m`.
      while (m >= l) {
        z = H(m, m);
        r = x - z;
        s = y - z;
        p = (r * s - w) / H(m + 1, m) + H(m, m + 1);
        q = H(m + 1, m + 1) - z - r - s;
        r = H(m + 2, m + 1);
        s = std::fabs(p) + std::fabs(q) + std::fabs(r);
        p /= s;
        q /= s;
        r /= s;
        if (m == l) break;
        if (std::fabs(H(m, m - 1)) * (std::fabs(q) + std::fabs(r)) <
            eps * (std::fabs(p) * (std::fabs(H(m - 1, m - 1)) + std::fabs(z) + std::fabs(H(m + 1, m + 1)))))
          break;
        --m;
      }
      // The double QR step on rows l .. nn and columns m .. nn.
      for (std::ptrdiff_t k = m; k <= nn - 1; ++k) {
        // The reflection spans three rows except at the end, where row k + 2 would lie below the
        // block.
        const bool notlast = k != nn - 1;
        if (k != m) {
          p = H(k, k - 1);
          q = H(k + 1, k - 1);
          r = notlast ? H(k + 2, k - 1) : 0.0;
          x = std::fabs(p) + std::fabs(q) + std::fabs(r);
          if (x <= eps) continue;
          p /= x;
          q /= x;
          r /= x;
        }
        s = std::sqrt(p * p + q * q + r * r);
        // Taking the sign of `p` makes the sum `p += s` grow in magnitude instead of cancelling.
        if (p < 0) s = -s;
        if (s != 0) {
          if (k != m)
            H(k, k - 1) = -s * x;
          else if (l != m)
            H(k, k - 1) = -H(k, k - 1);
          p += s;
          x = p / s;
          y = q / s;
          z = r / s;
          q /= p;
          r /= p;
          for (std::ptrdiff_t j = k; j < size; ++j) {
            p = H(k, j) + q * H(k + 1, j);
            if (notlast) {
              p += r * H(k + 2, j);
              H(k + 2, j) -= p * z;
            }
            H(k, j) -= p * x;
            H(k + 1, j) -= p * y;
          }
          // Below row k + 3 these columns are still zero, so the loop can stop there.
          for (std::ptrdiff_t i = 0; i <= std::min(nn, k + 3); ++i) {
            p = x * H(i, k) + y * H(i, k + 1);
            if (notlast) {
              p += z * H(i, k + 2);
              H(i, k + 2) -= p * r;
            }
            H(i, k) -= p;
            H(i, k + 1) -= p * q;
          }
          for (std::ptrdiff_t i = 0; i < size; ++i) {
            p = x * V(i, k) + y * V(i, k + 1);
            if (notlast) {
              p += z * V(i, k + 2);
              V(i, k + 2) -= p * r;
            }
            V(i, k) -= p;
            V(i, k + 1) -= p * q;
          }
        }
      }
      // These cells are zero in exact arithmetic; clearing them removes what the sweep left by
      // rounding.
      for (std::ptrdiff_t i = m + 2; i <= nn; ++i) {
        H(i, i - 2) = 0.0;
        if (i > m + 2) H(i, i - 3) = 0.0;
      }
    }
  }

  for (std::size_t i = 0; i + 1 < n; ++i)
    if (std::fabs(h[i + 1][i]) > 1e-12)
      return EngineError("matrix eigendecomposition with complex eigenvalues is not yet supported");
  // Copied out now, because the solving below overwrites the diagonal with ones.
  std::vector<double> values(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = h[i][i];
  norm = schur_norm(h);
  // The norm stands in for a zero divisor below, so it must not vanish itself.
  if (norm <= 1e-12) return EngineError("matrix Schur form has near-zero norm");

  // Back-substitution for the eigenvectors of the triangular form.
  for (std::ptrdiff_t o = size - 1; o >= 0; --o) {
    const double lambda = values[static_cast<std::size_t>(o)];
    H(o, o) = 1.0;
    for (std::ptrdiff_t i = o - 1; i >= 0; --i) {
      double ww = H(i, i) - lambda;
      double rr = 0;
      for (std::ptrdiff_t j = i + 1; j <= o; ++j) rr += H(i, j) * H(j, o);
      // Equal eigenvalues would divide by zero; a tiny multiple of the norm takes the difference's
      // place.
      if (ww == 0.0) ww = eps * norm;
      H(i, o) = -rr / ww;
      const double t = std::fabs(H(i, o));
      // Once an entry passes about 9.5e7, the part of the column solved so far is scaled down, so
      // later rows don't overflow.
      if ((eps * t) * t > 1)
        for (std::ptrdiff_t j = i; j <= o; ++j) H(j, o) /= t;
    }
  }
  // Back transformation to the eigenvectors of the original matrix.
  for (std::ptrdiff_t j = size - 1; j >= 0; --j)
    for (std::ptrdiff_t i = 0; i < size; ++i) {
      double sum = 0;
      for (std::ptrdiff_t k = 0; k <= j; ++k) sum += V(i, k) * H(k, j);
      V(i, j) = sum;
    }
  return EigenDecomposition{std::move(values), std::move(v)};
}

Result<EigenDecomposition> matrix_eigen(const NumericRows& a) {
  const std::size_t n = a.size();
  if (n == 0 || std::any_of(a.begin(), a.end(), [&](const auto& row) { return row.size() != n; }))
    return EngineError("matrix eigendecomposition requires a nonempty square matrix");
  for (const auto& row : a)
    for (double x : row)
      if (!std::isfinite(x))
        return EngineError("matrix eigendecomposition with na/nonfinite elements is not yet supported");
  // Relative to the larger of each mirrored pair; for n = 2 it is 40 * 2^-53, about 4.4e-15.
  const double tolerance = 10.0 * static_cast<double>(n) * static_cast<double>(n) * kHalfEps;
  bool symmetric = true;
  for (std::size_t i = 0; i < n && symmetric; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (!(std::fabs(a[i][j] - a[j][i]) <= tolerance * std::max(std::fabs(a[i][j]), std::fabs(a[j][i])))) {
        symmetric = false;
        break;
      }
  // Small differences within the tolerance have no effect on the symmetric route, which reads only
  // the upper triangle.
  DURU_TRY_ASSIGN(EigenDecomposition result, symmetric ? eigen_symmetric(a) : eigen_general(a));
  // Finite input can still overflow on the way, so values and vectors are both tested before they
  // are handed out.
  bool finite = std::all_of(result.values.begin(), result.values.end(), [](double x) { return std::isfinite(x); });
  for (const auto& row : result.vectors)
    for (double x : row) finite = finite && std::isfinite(x);
  if (!finite) return EngineError("matrix eigendecomposition produced nonfinite output");
  return result;
}

}  // namespace duru

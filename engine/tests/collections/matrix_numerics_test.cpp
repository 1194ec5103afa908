// The numerics behind det, inv, rank, pinv and the eigen decomposition, checked against independent
// computations: cofactor expansion, closed-form inverses, the four Penrose conditions, and A v = lambda v.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "collections/matrix_arithmetic.hpp"
#include "collections/matrix_eigen.hpp"
#include "collections/matrix_pinv.hpp"

namespace duru {
namespace {

constexpr double kRelative = 1e-12;

// Equal within 1e-12 relative (absolute near zero, where the scale of the computation is 1).
void expect_near(double actual, double expected, const std::string& what) {
  EXPECT_LE(std::fabs(actual - expected), kRelative * std::max(1.0, std::fabs(expected)))
      << what << ": " << actual << " vs " << expected;
}

void expect_rows_near(const NumericRows& actual, const NumericRows& expected, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(actual[i].size(), expected[i].size()) << what;
    for (std::size_t j = 0; j < actual[i].size(); ++j)
      expect_near(actual[i][j], expected[i][j], what + " [" + std::to_string(i) + "][" + std::to_string(j) + "]");
  }
}

NumericRows product(const NumericRows& a, const NumericRows& b) {
  return multiply_numeric(a, b, b.empty() ? 0 : b[0].size());
}

NumericRows transposed(const NumericRows& a) {
  NumericRows t(a.empty() ? 0 : a[0].size(), std::vector<double>(a.size()));
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a[i].size(); ++j) t[j][i] = a[i][j];
  return t;
}

// Cofactor expansion along the first row: independent of elimination.
double cofactor_det(const NumericRows& a) {
  const std::size_t n = a.size();
  if (n == 0) return 1;
  if (n == 1) return a[0][0];
  double sum = 0;
  for (std::size_t j = 0; j < n; ++j) {
    NumericRows minor;
    for (std::size_t i = 1; i < n; ++i) {
      std::vector<double> row;
      for (std::size_t k = 0; k < n; ++k)
        if (k != j) row.push_back(a[i][k]);
      minor.push_back(row);
    }
    sum += (j % 2 ? -1 : 1) * a[0][j] * cofactor_det(minor);
  }
  return sum;
}

// The inverse by the adjugate: independent of elimination.
NumericRows adjugate_inverse(const NumericRows& a) {
  const std::size_t n = a.size();
  const double det = cofactor_det(a);
  NumericRows inv(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      NumericRows minor;
      for (std::size_t r = 0; r < n; ++r) {
        if (r == j) continue;
        std::vector<double> row;
        for (std::size_t c = 0; c < n; ++c)
          if (c != i) row.push_back(a[r][c]);
        minor.push_back(row);
      }
      inv[i][j] = ((i + j) % 2 ? -1 : 1) * cofactor_det(minor) / det;
    }
  return inv;
}

TEST(MatrixNumericsTest, EliminationAgreesWithCofactors) {
  const NumericRows cases[] = {
      {{1, 2}, {3, 4}},
      {{4, 7}, {2, 6}},
      {{0, 1}, {1, 0}},
      {{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}},
      {{0.5, 3, -2, 1}, {4, 0.25, 1, -3}, {2, 2, 7, 0.125}, {-1, 5, 3, 2}},
  };
  for (const NumericRows& a : cases) {
    Elimination e = eliminate(a, a.size(), true);
    EXPECT_TRUE(e.full_rank);
    EXPECT_EQ(e.rank, a.size());
    expect_near(e.determinant, cofactor_det(a), "det");
    expect_rows_near(e.inverse, adjugate_inverse(a), "inv");
  }
  // Ties in the pivot column take the last row: one swap, then the pivot -1.
  EXPECT_EQ(eliminate({{1, 0}, {-1, 1}}, 2, false).determinant, 1.0);
  EXPECT_EQ(eliminate({{1, 2}, {2, 4}}, 2, false).determinant, 0.0);
  EXPECT_EQ(eliminate({{1, 2, 3}, {2, 4, 6}}, 3, false).rank, 1u);
  EXPECT_EQ(eliminate({{1, 0, 0}, {0, 0, 1}, {0, 0, 2}}, 3, false).rank, 2u);
  EXPECT_FALSE(eliminate({{1, 2}, {2, 4}}, 2, true).full_rank);
  expect_rows_near(eliminate({{4, 7}, {2, 6}}, 2, true).inverse, {{0.6, -0.7}, {-0.2, 0.4}}, "inv of [[4,7],[2,6]]");
}

// The pseudo-inverse P of A is the one matrix with A P A = A, P A P = P and A P, P A symmetric.
void expect_penrose(const NumericRows& a, const NumericRows& p, const std::string& what) {
  expect_rows_near(product(product(a, p), a), a, what + " APA");
  expect_rows_near(product(product(p, a), p), p, what + " PAP");
  NumericRows ap = product(a, p), pa = product(p, a);
  expect_rows_near(ap, transposed(ap), what + " AP symmetric");
  expect_rows_near(pa, transposed(pa), what + " PA symmetric");
}

TEST(MatrixNumericsTest, PseudoInverse) {
  const NumericRows shapes[] = {
      {{1, 2}, {3, 4}},
      {{1, 2, 3}, {4, 5, 6}},
      {{1, 2}, {3, 4}, {5, 6}},
      {{2, -1, 0, 3}, {1, 1, 1, 1}, {0, 4, -2, 1}},
      {{1, 2}, {2, 4}},
      {{3}, {4}},
  };
  for (const NumericRows& a : shapes) {
    Result<NumericRows> p = matrix_pinv(a);
    ASSERT_TRUE(p) << p.error().to_string();
    ASSERT_EQ(p->size(), a[0].size());
    ASSERT_EQ((*p)[0].size(), a.size());
    expect_penrose(a, *p, "pinv");
  }
  // Independent values: a regular matrix gives its inverse; a tall full-rank one gives (A^T A)^-1 A^T; the
  // rank-one [[1, 2], [2, 4]] gives A / 25.
  expect_rows_near(*matrix_pinv({{1, 2}, {3, 4}}), {{-2, 1}, {1.5, -0.5}}, "pinv regular");
  const NumericRows tall = {{1, 2}, {3, 4}, {5, 6}};
  expect_rows_near(*matrix_pinv(tall), product(adjugate_inverse(product(transposed(tall), tall)), transposed(tall)),
                   "pinv tall");
  expect_rows_near(*matrix_pinv({{1, 2}, {2, 4}}), {{0.04, 0.08}, {0.08, 0.16}}, "pinv rank one");
  EXPECT_EQ((*matrix_pinv({{4}}))[0][0], 0.25);
  EXPECT_EQ((*matrix_pinv({{0}}))[0][0], 0.0);
  expect_rows_near(*matrix_pinv({{0, 0, 0}, {0, 0, 0}}), {{0, 0}, {0, 0}, {0, 0}}, "pinv zero");

  struct Failure {
    NumericRows rows;
    const char* message;
  };
  const double inf = INFINITY;
  const Failure failures[] = {
      {{}, "matrix.pinv requires a nonempty rectangular matrix"},
      {{{}}, "matrix.pinv requires a nonempty rectangular matrix"},
      {{{1, 2}, {3}}, "matrix.pinv requires a nonempty rectangular matrix"},
      {{{1, NAN}}, "matrix.pinv with na/nonfinite elements is not yet supported"},
      {{{1, inf}}, "matrix.pinv with na/nonfinite elements is not yet supported"},
      {{{1.7e308, 0}}, "matrix.pinv rank cutoff overflowed"},
  };
  for (const Failure& f : failures) {
    Result<NumericRows> p = matrix_pinv(f.rows);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().to_string(), f.message);
  }
  NumericRows big(100001, std::vector<double>(1, 1.0));
  EXPECT_EQ(matrix_pinv(big).error().to_string(), "matrix.pinv exceeds the 100000 element limit");
}

// A v = lambda v for every eigenpair, checked column by column.
void expect_eigenpairs(const NumericRows& a, const EigenDecomposition& d, const std::string& what) {
  const std::size_t n = a.size();
  for (std::size_t k = 0; k < n; ++k) {
    double scale = 0;
    for (std::size_t i = 0; i < n; ++i) scale = std::max(scale, std::fabs(d.vectors[i][k]));
    ASSERT_GT(scale, 0) << what;
    for (std::size_t i = 0; i < n; ++i) {
      double av = 0;
      for (std::size_t j = 0; j < n; ++j) av += a[i][j] * d.vectors[j][k];
      expect_near(av / scale, d.values[k] * d.vectors[i][k] / scale, what + " column " + std::to_string(k));
    }
  }
}

TEST(MatrixNumericsTest, EigenDecomposition) {
  struct Case {
    NumericRows a;
    std::vector<double> values;  // hand-derived, in the order the method gives
  };
  const Case cases[] = {
      {{{5}}, {5}},
      {{{2, 1}, {1, 2}}, {3, 1}},
      {{{1, 0}, {0, 4}}, {4, 1}},
      {{{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}}, {2 + std::sqrt(2.0), 2, 2 - std::sqrt(2.0)}},
      {{{4, 1, 0, 0}, {1, 4, 1, 0}, {0, 1, 4, 1}, {0, 0, 1, 4}},
       {4 + 2 * std::cos(M_PI / 5), 4 + 2 * std::cos(2 * M_PI / 5), 4 + 2 * std::cos(3 * M_PI / 5),
        4 + 2 * std::cos(4 * M_PI / 5)}},
      // Not symmetric: the order of the Schur diagonal.
      {{{2, 1}, {0, 3}}, {2, 3}},
  };
  for (const Case& c : cases) {
    Result<EigenDecomposition> d = matrix_eigen(c.a);
    ASSERT_TRUE(d) << d.error().to_string();
    ASSERT_EQ(d->values.size(), c.values.size());
    for (std::size_t k = 0; k < c.values.size(); ++k) expect_near(d->values[k], c.values[k], "eigenvalue");
    expect_eigenpairs(c.a, *d, "eigenpairs");
  }
  // Symmetric eigenvectors are orthonormal: (1, 1)/sqrt 2 and (1, -1)/sqrt 2 up to sign.
  EigenDecomposition sym = *matrix_eigen({{2, 1}, {1, 2}});
  expect_near(std::fabs(sym.vectors[0][0]), std::sqrt(0.5), "unit vector");
  expect_near(sym.vectors[0][0] * sym.vectors[1][0], 0.5, "same signs for 3");
  expect_near(sym.vectors[0][1] * sym.vectors[1][1], -0.5, "opposite signs for 1");
  // The general path does not normalise: columns (1, 0) and (1, 1).
  EigenDecomposition general = *matrix_eigen({{2, 1}, {0, 3}});
  expect_rows_near(general.vectors, {{1, 1}, {0, 1}}, "general eigenvectors");

  // A non-symmetric 3 x 3 with real eigenvalues 2, 3, 6 (lower triangular), in whatever order the Schur form
  // gives them.
  const NumericRows lower = {{2, 0, 0}, {1, 3, 0}, {4, 5, 6}};
  EigenDecomposition l = *matrix_eigen(lower);
  std::vector<double> sorted = l.values;
  std::sort(sorted.begin(), sorted.end());
  expect_near(sorted[0], 2, "lower 0");
  expect_near(sorted[1], 3, "lower 1");
  expect_near(sorted[2], 6, "lower 2");
  expect_eigenpairs(lower, l, "lower");

  // Zeros: the all-zero matrix is symmetric; an eigenvalue below max|lambda| 2^-53 is exactly 0.
  EXPECT_EQ(matrix_eigen({{0, 0}, {0, 0}})->values, (std::vector<double>{0, 0}));
  EXPECT_EQ(matrix_eigen({{1, 0}, {0, 1e-17}})->values, (std::vector<double>{1, 0}));

  struct Failure {
    NumericRows rows;
    const char* message;
  };
  const Failure failures[] = {
      {{}, "matrix eigendecomposition requires a nonempty square matrix"},
      {{{1, 2, 3}, {4, 5, 6}}, "matrix eigendecomposition requires a nonempty square matrix"},
      {{{1, NAN}, {0, 1}}, "matrix eigendecomposition with na/nonfinite elements is not yet supported"},
      {{{0, 1}, {-1, 0}}, "matrix eigendecomposition with complex eigenvalues is not yet supported"},
      {{{0, 1e-13}, {0, 0}}, "matrix Schur form has near-zero norm"},
  };
  for (const Failure& f : failures) {
    Result<EigenDecomposition> d = matrix_eigen(f.rows);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().to_string(), f.message);
  }
}

}  // namespace
}  // namespace duru

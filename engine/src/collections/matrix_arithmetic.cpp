// Matrix arithmetic: element-wise operations, products, elimination, trace, powers, and the decompositions.
#include "collections/matrix_arithmetic.hpp"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "collections/array_access.hpp"
#include "collections/matrix_eigen.hpp"
#include "collections/matrix_pinv.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// Carries out matrix operations on plain rows of doubles and returns the result as a new matrix,
// an array or a number. `matrix_arithmetic` checks the shape where a square is needed, converts
// the stored cells, and then picks the branch by name: two-operand work goes to
// `binary_operation`, while `det`, `inv` and `rank` share one run of `eliminate`. Powers are built
// from `multiply_numeric`, and the pseudo-inverse and eigen decomposition are handed to their own
// modules. Names should pass `is_matrix_arithmetic` first, because the last branch takes whatever
// name is left as `eigenvectors`.
EngineError named_error(std::string_view name, std::string_view rest) {
  std::string text = "matrix.";
  text += name;
  text += rest;
  return EngineError(std::move(text));
}

// Turns a NaN result into the script's na, so that a determinant or trace doesn't hand out a NaN
// number.
Value number_or_na(double d) { return std::isnan(d) ? Value::na() : Value::number(d); }

NumericRows identity(std::size_t n) {
  NumericRows r(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) r[i][i] = 1.0;
  return r;
}

// sum, diff, mult and kron: the second operand by its kind.
Result<Value> binary_operation(std::string_view name, const MatrixData& a_data, const NumericRows& a,
                               const MatrixArgs& args) {
  DURU_TRY_ASSIGN(Value other, args.required("id2", 0));
  const std::uint64_t c = a_data.columns;
  // The operand's kind is tested in the order array, number, matrix; anything else is left for
  // `read_matrix_storage` to judge.
  if (other.is(ValueKind::Array)) {
    if (name != "mult") return EngineError("only matrix.mult accepts an array operand");
    DURU_TRY_ASSIGN(std::vector<double> v, values_to_f64_vec(array_elements_ref(other.array())));
    if (v.size() != c) return EngineError("matrix.mult vector dimension mismatch");
    std::vector<double> out;
    out.reserve(a.size());
    for (const auto& row : a) {
      // Starting from -0 keeps the sign of zero: -0 + -0 is -0, whereas 0 + -0 would be +0. Any
      // other first term is unchanged by it.
      double sum = -0.0;
      for (std::size_t k = 0; k < c; ++k) sum += row[k] * v[k];
      out.push_back(sum);
    }
    return make_array_value(numbers_to_values(out));
  }
  if (other.is_number()) {
    if (name == "kron") return EngineError("matrix.kron requires two matrices");
    const double s = other.as_number();
    NumericRows out = a;
    // The number is the right-hand operand, so `diff` gives cell minus number.
    for (auto& row : out)
      for (double& x : row) x = name == "sum" ? x + s : name == "diff" ? x - s : x * s;
    return new_matrix_from_numbers(out, c, a_data.element_type);
  }
  DURU_TRY_ASSIGN(MatrixData b_data, read_matrix_storage(other));
  DURU_TRY_ASSIGN(NumericRows b, matrix_numeric_rows(b_data));
  const std::uint64_t p = b.size(), q = b_data.columns;
  if (name == "sum" || name == "diff") {
    if (p != a.size() || q != c) return named_error(name, " dimension mismatch");
    NumericRows out = a;
    for (std::size_t i = 0; i < out.size(); ++i)
      for (std::size_t j = 0; j < c; ++j) out[i][j] = name == "sum" ? a[i][j] + b[i][j] : a[i][j] - b[i][j];
    return new_matrix_from_numbers(out, c, a_data.element_type);
  }
  if (name == "mult") {
    if (c != p) return EngineError("matrix.mult dimension mismatch");
    // Checked before multiplying, so an oversized result is refused before its rows are allocated.
    if (exceeds_matrix_limit(a.size(), q)) return EngineError("matrix exceeds the 100000 element limit");
    return new_matrix_from_numbers(multiply_numeric(a, b, q), q, a_data.element_type);
  }
  // kron
  const std::uint64_t n = a.size();
  // Testing by division finds a product that would wrap around before it is formed; a wrapped size
  // could slip under the element limit. The zero tests keep the divisions defined.
  if ((p != 0 && n > UINT64_MAX / p) || (q != 0 && c > UINT64_MAX / q))
    return EngineError("matrix.kron size overflow");
  const std::uint64_t rows = n * p, columns = c * q;
  if (exceeds_matrix_limit(rows, columns)) return EngineError("matrix exceeds the 100000 element limit");
  NumericRows out(rows, std::vector<double>(columns));
  // The quotients choose the cell of `a`, the remainders the cell of `b`. With a 2 by 3 `b`,
  // output cell (3, 4) is a[1][1] * b[1][1], since 3 / 2 = 1, 4 / 3 = 1 and both remainders are 1.
  for (std::uint64_t i = 0; i < rows; ++i)
    for (std::uint64_t j = 0; j < columns; ++j) out[i][j] = a[i / p][j / q] * b[i % p][j % q];
  return new_matrix_from_numbers(out, columns, a_data.element_type);
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> next_nonfinite_element(const NumericRows& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j)
      if (!std::isfinite(rows[i][j])) return std::pair<std::size_t, std::size_t>(i, j);
  return std::nullopt;
}

// The column count is passed in because a `b` without rows has no row to measure.
NumericRows multiply_numeric(const NumericRows& a, const NumericRows& b, std::uint64_t b_columns) {
  NumericRows out(a.size(), std::vector<double>(b_columns));
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::uint64_t j = 0; j < b_columns; ++j) {
      double sum = -0.0;
      for (std::size_t k = 0; k < b.size(); ++k) sum += a[i][k] * b[k][j];
      out[i][j] = sum;
    }
  return out;
}

// `m` is the working copy, `k` the column and `r` the next pivot row. For {{0, 2}, {3, 4}}, column
// 0 picks 3 and swaps the rows, so `d` becomes -1 and then -3; column 1 has pivot 2, giving the
// determinant -6 and rank 2.
Elimination eliminate(NumericRows m, std::uint64_t columns, bool with_inverse) {
  Elimination out;
  const std::size_t n = m.size();
  NumericRows& e = out.inverse;
  if (with_inverse) e = identity(n);
  double d = 1;
  std::size_t r = 0;
  for (std::uint64_t k = 0; k < columns && r < n; ++k) {
    std::size_t pivot = r;
    double largest = std::fabs(m[r][k]);
    for (std::size_t i = r + 1; i < n; ++i)
      if (std::fabs(m[i][k]) >= largest) {
        largest = std::fabs(m[i][k]);
        pivot = i;
      }
    // With no pivot in this column `r` stays put, and the same row is tried against the next
    // column. The zero in `d` survives every later multiplication.
    if (m[pivot][k] == 0) {
      d = 0;
      continue;
    }
    if (pivot != r) {
      std::swap(m[pivot], m[r]);
      if (with_inverse) std::swap(e[pivot], e[r]);
      d = -d;
    }
    const double p = m[r][k];
    d *= p;
    // Starts at `k` because the pivot row is already zero to the left. The inverse rows have no
    // such zeros and are divided over their full width.
    for (std::uint64_t j = k; j < columns; ++j) m[r][j] /= p;
    if (with_inverse)
      for (double& x : e[r]) x /= p;
    // Rows above the pivot are cleared as well as those below, so `inverse` is finished when the
    // loop ends, with no back-substitution.
    for (std::size_t i = 0; i < n; ++i) {
      if (i == r) continue;
      // Saved first, because the next loop overwrites this cell.
      const double f = m[i][k];
      for (std::uint64_t j = k; j < columns; ++j) m[i][j] -= m[r][j] * f;
      if (with_inverse)
        for (std::size_t j = 0; j < n; ++j) e[i][j] -= e[r][j] * f;
    }
    ++r;
  }
  out.rank = r;
  // Compared with the row count; an empty matrix therefore has full rank and determinant 1.
  out.full_rank = r == n;
  out.determinant = out.full_rank ? d : 0.0;
  return out;
}

bool is_matrix_arithmetic(std::string_view name) {
  for (std::string_view n : {"sum", "diff", "mult", "kron", "det", "inv", "rank", "trace", "pow", "pinv",
                             "eigenvalues", "eigenvectors"})
    if (n == name) return true;
  return false;
}

Result<Value> matrix_arithmetic(std::string_view name, const MatrixData& a_data, const MatrixArgs& args) {
  const std::uint64_t n = a_data.rows.size(), c = a_data.columns;
  const bool square_only = name == "det" || name == "inv" || name == "trace" || name == "pow";
  if (square_only && n != c) return named_error(name, " requires a square matrix");
  DURU_TRY_ASSIGN(NumericRows a, matrix_numeric_rows(a_data));
  if (name == "sum" || name == "diff" || name == "mult" || name == "kron")
    return binary_operation(name, a_data, a, args);
  if (name == "det" || name == "inv" || name == "rank") {
    // NaN must be kept out of the elimination: it fails both the magnitude comparison and the test
    // for a zero pivot, so it could be divided by as a pivot.
    if (next_nonfinite_element(a)) return named_error(name, " with na/nonfinite elements is not yet supported");
    Elimination result = eliminate(std::move(a), c, name == "inv");
    if (name == "det") return number_or_na(result.determinant);
    if (name == "rank") return Value::number(static_cast<double>(result.rank));
    if (!result.full_rank) return EngineError("matrix.inv singular matrices are not yet supported");
    // The type is `float` whatever the operand's was, since the inverse of whole numbers needn't
    // be whole: {{2}} gives {{0.5}}.
    return new_matrix_from_numbers(result.inverse, c, "float");
  }
  if (name == "trace") {
    double sum = -0.0;
    for (std::size_t i = 0; i < n; ++i) sum += a[i][i];
    return number_or_na(sum);
  }
  if (name == "pow") {
    DURU_TRY_ASSIGN(Value power_arg, args.required("power", 0));
    DURU_TRY_ASSIGN(std::uint64_t power, matrix_dimension_value(power_arg));
    NumericRows result = identity(n);
    NumericRows base = std::move(a);
    // Repeated squaring over the bits of `power`. For 5, `result` takes A, `base` grows to A^2 and
    // A^4, and `result` becomes A * A^4. Power 0 leaves the identity.
    while (power > 0) {
      if (power % 2 == 1) result = multiply_numeric(result, base, n);
      // Skipped at the last bit, where the square would go unused and only cost time.
      if (power > 1) base = multiply_numeric(base, base, n);
      power /= 2;
    }
    return new_matrix_from_numbers(result, n, a_data.element_type);
  }
  if (name == "pinv") {
    DURU_TRY_ASSIGN(NumericRows inverse, matrix_pinv(a));
    // The pseudo-inverse of an n by c matrix is c by n, so the column count passed is the
    // operand's row count.
    return new_matrix_from_numbers(inverse, n, a_data.element_type);
  }
  // eigenvalues, eigenvectors
  DURU_TRY_ASSIGN(EigenDecomposition eigen, matrix_eigen(a));
  if (name == "eigenvalues") return make_array_value(numbers_to_values(eigen.values));
  return new_matrix_from_numbers(eigen.vectors, c, a_data.element_type);
}

}  // namespace duru

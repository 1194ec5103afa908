// Matrices: how a matrix is stored in an object, the working form the operations compute on, the numeric
// form of the arithmetic, the argument rules every matrix builtin shares, and matrix.new.
//
// There is no matrix kind of Value: a matrix is an Object of type "matrix" whose (shared) field table holds
// `rows` (an Array of row Arrays), `columns` (a Number, kept when there are no rows, so a matrix can be
// 0 x 3) and `element_type` (a String). Every holder of the value shares the field table, so an operation
// that replaces the fields is seen through all of them; matrix.set changes one cell of one row array in
// place. Operations read the matrix into `MatrixData`, work on that copy, and write it back in one step, so
// a failing operation leaves the matrix as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/core/builtin_call.hpp"
#include "interpreter/builtin_handler.hpp"
#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "values/object_value.hpp"
#include "values/value.hpp"

namespace duru {

inline constexpr std::uint64_t kMatrixElementLimit = 100000;

struct MatrixData {
  std::vector<std::vector<Value>> rows;
  std::string element_type;
  std::uint64_t columns = 0;
};

// Rows of 64-bit floats, na as NaN.
using NumericRows = std::vector<std::vector<double>>;

// The matrix's cells copied out of its storage; fails for anything that is not a well-formed matrix.
Result<MatrixData> read_matrix_storage(const Value& matrix);

// The field table of a new storage: new row arrays, the `rows` array, `columns` and `element_type`.
Rc<FieldTable> matrix_storage_fields(const MatrixData& data);

// A new matrix value (a new object) holding the data.
Value new_matrix_value(const MatrixData& data);

// Replaces the stored matrix of an existing matrix value; na, or "invalid matrix id" when it is no object.
Result<Value> write_matrix_storage(const MatrixData& data, const Value& matrix);

// The numeric form: only "float" and "int" matrices ("matrix arithmetic requires numeric elements"); each
// cell through to_number.
Result<NumericRows> matrix_numeric_rows(const MatrixData& data);

// A new matrix of Numbers, NaN becoming na.
Value new_matrix_from_numbers(const NumericRows& rows, std::uint64_t columns, std::string element_type);

// Numbers as Values, NaN becoming na.
std::vector<Value> numbers_to_values(std::span<const double> numbers);

// A whole number from 0 to 100000 (na, fractions, negatives, infinities and larger numbers fail with
// "matrix index/dimension must be a nonnegative integer at most 100000").
Result<std::uint64_t> matrix_dimension_value(const Value& value);

// The evaluated arguments of a matrix builtin: each found by its exact name first, else as the k-th
// positional argument.
class MatrixArgs {
 public:
  explicit MatrixArgs(std::span<const TrailingArg> args) : args_(args) {}
  const Value* find(std::string_view name, std::size_t position) const;
  // Absent: "matrix operation requires " + name.
  Result<Value> required(std::string_view name, std::size_t position) const;
  std::optional<Value> optional(std::string_view name, std::size_t position) const;
  // Absent: the default, unchecked; present: the dimension rule.
  Result<std::uint64_t> dimension(std::string_view name, std::size_t position, std::uint64_t fallback) const;

 private:
  std::span<const TrailingArg> args_;
};

// Whether a * b overflows or exceeds the element limit.
bool exceeds_matrix_limit(std::uint64_t a, std::uint64_t b);

// matrix.new<T>(rows, columns, initial_value).
Result<Value> builtin_matrix_new(Engine& engine, const BuiltinCall& call);

// Row `index` of the matrix as a new array for a for-in loop, or none past the last row.
Result<std::optional<Value>> matrix_rows_for_in(const Value& matrix, std::uint64_t index);

}  // namespace duru

// The matrix dispatcher and the access, structural and statistical operations.
#include "collections/matrix_operations.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "builtins/value/value_lists.hpp"
#include "collections/array_access.hpp"
#include "collections/array_statistics.hpp"
#include "collections/matrix_arithmetic.hpp"
#include "collections/matrix_sort.hpp"
#include "collections/matrix_storage.hpp"
#include "interpreter/argument_eval.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

using Rows = std::vector<std::vector<Value>>;

// Builds the "matrix.name" prefix shared by the errors here. The rest is appended as it stands, so
// it must bring its own leading space: "get" with " requires an id" gives "matrix.get requires an
// id".
EngineError named_error(std::string_view name, std::string_view rest) {
  std::string text = "matrix.";
  text += name;
  text += rest;
  return EngineError(std::move(text));
}

EngineError index_error(std::string_view name) { return named_error(name, " index out of bounds"); }

// The error is built on the first call and then shared; callers return it through a Result of
// their own.
const EngineError& limit_error() {
  static const EngineError error("matrix exceeds the 100000 element limit");
  return error;
}

// rows, columns, elements_count, get and set, on the storage itself.
Result<Value> in_place(const Value& matrix, std::string_view name, const MatrixArgs& args) {
  // The checks follow the path by which the storage is read: an object, of type matrix, whose rows
  // field is an array. Each one must pass before the next level is touched.
  if (!matrix.is(ValueKind::Object)) return EngineError("matrix operation requires a non-na matrix id");
  const ObjectData& object = matrix.object();
  if (object.type_name != "matrix") return EngineError("matrix operation requires a matrix id");
  const Value* rows = object.fields ? object.fields->find("rows") : nullptr;
  if (!rows || !rows->is(ValueKind::Array)) return EngineError("invalid matrix storage");
  const std::span<const Value> row_list = array_elements_ref(rows->array());
  const Value* columns_field = object.fields->find("columns");
  if (!columns_field) return EngineError("invalid matrix columns");
  DURU_TRY_ASSIGN(std::uint64_t columns, matrix_dimension_value(*columns_field));
  const std::uint64_t row_count = row_list.size();
  // The three size queries answer before an index is read, so they need no row or column argument.
  if (name == "rows") return Value::number(static_cast<double>(row_count));
  if (name == "columns") return Value::number(static_cast<double>(columns));
  if (name == "elements_count") return Value::number(static_cast<double>(row_count) * static_cast<double>(columns));
  // For get and set the row is at position 0 and the column at position 1, each falling back to 0;
  // set takes its value at position 2.
  DURU_TRY_ASSIGN(std::uint64_t r, args.dimension("row", 0, 0));
  DURU_TRY_ASSIGN(std::uint64_t c, args.dimension("column", 1, 0));
  if (r >= row_count || c >= columns) return index_error(name);
  // This is a reference into the storage, not a copy, which is what lets get avoid copying the
  // matrix.
  const Value& row = row_list[r];
  if (!row.is(ValueKind::Array)) return EngineError("invalid matrix row");
  if (name == "get") {
    std::span<const Value> cells = array_elements_ref(row.array());
    // The column was checked against the columns field, but this row is an array with a length of
    // its own, so the index is checked again before it is used.
    if (c >= cells.size()) return EngineError("invalid matrix row");
    return cells[c];
  }
  // Kept alive while the cell changes, whatever the value holds.
  const Value row_ref = row;
  // The write goes through a view of the row's array, so the change lands in the matrix itself and
  // set has no need of write_back.
  DURU_TRY_ASSIGN(ArrayWriteView view, ArrayWriteView::take(row_ref.array()));
  DURU_TRY_ASSIGN(Value value, args.required("value", 2));
  std::vector<Value>& cells = view.items();
  // The last check before the write: a missing value or a short row ends in an error with the cell
  // unchanged.
  if (c >= cells.size()) return EngineError("invalid matrix row");
  cells[c] = std::move(value);
  return Value::na();
}

// The final step of each operation that changes the matrix. Until it runs, the changes exist only
// in the local MatrixData, so an earlier error return leaves the stored matrix as it was.
Result<Value> write_back(MatrixData& data, const Value& matrix) { return write_matrix_storage(data, matrix); }

// Checks from <= to <= limit for both ranges.
Result<std::array<std::uint64_t, 4>> read_range(std::string_view name, const MatrixArgs& args, std::size_t first,
                                                const MatrixData& m) {
  // Both ranges are half-open and the four arguments follow one another from position `first`.
  // With none given, a 3 by 4 matrix yields {0, 3, 0, 4}, the whole of it.
  const std::uint64_t rows = m.rows.size();
  DURU_TRY_ASSIGN(std::uint64_t from_row, args.dimension("from_row", first, 0));
  DURU_TRY_ASSIGN(std::uint64_t to_row, args.dimension("to_row", first + 1, rows));
  DURU_TRY_ASSIGN(std::uint64_t from_column, args.dimension("from_column", first + 2, 0));
  DURU_TRY_ASSIGN(std::uint64_t to_column, args.dimension("to_column", first + 3, m.columns));
  // Equal bounds pass and give an empty range. The callers subtract from from to and offset
  // iterators without further checks, so they rely on this test.
  if (from_row > to_row || to_row > rows || from_column > to_column || to_column > m.columns)
    return named_error(name, " range out of bounds");
  return std::array<std::uint64_t, 4>{from_row, to_row, from_column, to_column};
}

Result<Value> add_row(const Value& matrix, std::string_view name, MatrixData m, const MatrixArgs& args) {
  // The fallback index is the row count, which appends. An index equal to the count is therefore
  // valid here, unlike in get or remove_line.
  DURU_TRY_ASSIGN(std::uint64_t at, args.dimension("row", 0, m.rows.size()));
  if (at > m.rows.size()) return index_error(name);
  std::vector<Value> row;
  if (std::optional<Value> given = args.optional("array_id", 1)) {
    if (!given->is(ValueKind::Array)) return named_error(name, " requires an array");
    std::span<const Value> cells = array_elements_ref(given->array());
    row.assign(cells.begin(), cells.end());
  } else {
    // Without an array the new row is na cells in the current width, so it passes the width test
    // below.
    row.assign(m.columns, Value::na());
  }
  // A matrix without rows takes its width from the new row, replacing whatever column count it
  // had; otherwise the widths must agree.
  if (m.rows.empty())
    m.columns = row.size();
  else if (row.size() != m.columns)
    return EngineError("matrix.add_row dimension mismatch");
  // The limit is tested with the new row already counted, before the insertion.
  if (exceeds_matrix_limit(m.rows.size() + 1, row.size())) return limit_error();
  m.rows.insert(m.rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
  return write_back(m, matrix);
}

Result<Value> add_col(const Value& matrix, std::string_view name, MatrixData m, const MatrixArgs& args) {
  DURU_TRY_ASSIGN(std::uint64_t at, args.dimension("column", 0, m.columns));
  if (at > m.columns) return index_error(name);
  std::vector<Value> column;
  if (std::optional<Value> given = args.optional("array_id", 1)) {
    if (!given->is(ValueKind::Array)) return named_error(name, " requires an array");
    std::span<const Value> cells = array_elements_ref(given->array());
    column.assign(cells.begin(), cells.end());
  } else {
    // Without an array the new column is one na cell for each existing row.
    column.assign(m.rows.size(), Value::na());
  }
  // A 0 by 0 matrix takes its row count from the column: three cells make three empty rows, each
  // of which then receives one cell. A matrix with columns but no rows is left alone, so a
  // nonempty column fails the next test.
  if (m.rows.empty() && m.columns == 0) m.rows.assign(column.size(), {});
  if (column.size() != m.rows.size()) return EngineError("matrix.add_col dimension mismatch");
  if (exceeds_matrix_limit(m.columns + 1, column.size())) return limit_error();
  // Each row gets its cell at the same index, and the column count is raised afterwards to match;
  // the two must change together to keep the matrix rectangular.
  for (std::size_t i = 0; i < m.rows.size(); ++i)
    m.rows[i].insert(m.rows[i].begin() + static_cast<std::ptrdiff_t>(at), std::move(column[i]));
  m.columns += 1;
  return write_back(m, matrix);
}

Result<Value> remove_line(const Value& matrix, std::string_view name, MatrixData m, const MatrixArgs& args,
                          bool row) {
  const std::uint64_t count = row ? m.rows.size() : m.columns;
  // This must come before the fallback index is formed, since count - 1 on an unsigned zero would
  // wrap to a huge number.
  if (count == 0) return named_error(name, " cannot remove from empty matrix");
  DURU_TRY_ASSIGN(std::uint64_t at, args.dimension(row ? "row" : "column", 0, count - 1));
  if (at >= count) return index_error(name);
  std::vector<Value> removed;
  if (row) {
    // The row is moved out before the erase, as it is the return value. The column count stays as
    // it is even when the last row goes.
    removed = std::move(m.rows[at]);
    m.rows.erase(m.rows.begin() + static_cast<std::ptrdiff_t>(at));
  } else {
    // The removed column is collected from top to bottom, one cell from each row, while the rows
    // shrink.
    for (auto& r : m.rows) {
      removed.push_back(std::move(r[at]));
      r.erase(r.begin() + static_cast<std::ptrdiff_t>(at));
    }
    m.columns -= 1;
  }
  // Written back before the result is made, so a failed write returns its error instead of the
  // removed cells.
  DURU_TRY(write_back(m, matrix));
  return make_array_value(std::move(removed));
}

Result<Value> reshape(const Value& matrix, MatrixData m, const MatrixArgs& args) {
  DURU_TRY_ASSIGN(Value rows_arg, args.required("rows", 0));
  DURU_TRY_ASSIGN(std::uint64_t rows, matrix_dimension_value(rows_arg));
  DURU_TRY_ASSIGN(Value columns_arg, args.required("columns", 1));
  DURU_TRY_ASSIGN(std::uint64_t columns, matrix_dimension_value(columns_arg));
  if (exceeds_matrix_limit(rows, columns)) return limit_error();
  // The element count must stay the same because the cells are only regrouped, neither dropped nor
  // padded.
  if (rows * columns != m.rows.size() * m.columns) return EngineError("matrix.reshape cannot change element count");
  // The cells are laid out in row order and cut again at the new width. A 2 by 3 matrix holding 1
  // to 6, reshaped to 3 by 2, gives (1, 2), (3, 4), (5, 6): row i takes cells i * 2 up to i * 2 +
  // 2.
  std::vector<Value> cells;
  for (auto& r : m.rows)
    for (Value& cell : r) cells.push_back(std::move(cell));
  Rows out(rows);
  for (std::uint64_t i = 0; i < rows; ++i)
    out[i].assign(cells.begin() + static_cast<std::ptrdiff_t>(i * columns),
                  cells.begin() + static_cast<std::ptrdiff_t>((i + 1) * columns));
  m.rows = std::move(out);
  m.columns = columns;
  return write_back(m, matrix);
}

Result<Value> swap_lines(const Value& matrix, std::string_view name, MatrixData m, const MatrixArgs& args,
                         bool rows) {
  const char* first = rows ? "row1" : "column1";
  const char* second = rows ? "row2" : "column2";
  // Both indices are required; unlike the other line operations there is no fallback.
  DURU_TRY_ASSIGN(Value a_arg, args.required(first, 0));
  DURU_TRY_ASSIGN(std::uint64_t a, matrix_dimension_value(a_arg));
  DURU_TRY_ASSIGN(Value b_arg, args.required(second, 1));
  DURU_TRY_ASSIGN(std::uint64_t b, matrix_dimension_value(b_arg));
  const std::uint64_t count = rows ? m.rows.size() : m.columns;
  if (a >= count || b >= count) return index_error(name);
  // Two rows trade places as whole vectors, while two columns are exchanged cell by cell in each
  // row.
  if (rows)
    std::swap(m.rows[a], m.rows[b]);
  else
    for (auto& r : m.rows) std::swap(r[a], r[b]);
  return write_back(m, matrix);
}

// Flattens the matrix in row order for avg, min, max and mode, which treat it as one list of
// values.
std::vector<Value> all_cells(const MatrixData& m) {
  std::vector<Value> cells;
  cells.reserve(m.rows.size() * m.columns);
  for (const auto& r : m.rows) cells.insert(cells.end(), r.begin(), r.end());
  return cells;
}

// Every operation that copies the matrix out first.
Result<Value> copied_operation(Engine& e, const Value& matrix, std::string_view name, MatrixData m,
                               const MatrixArgs& args) {
  // `m` is a private copy, so cells can be moved out of it into the result without disturbing the
  // stored matrix.
  if (name == "row" || name == "col") {
    const bool row = name == "row";
    DURU_TRY_ASSIGN(std::uint64_t at, args.dimension(row ? "row" : "column", 0, 0));
    if (at >= (row ? m.rows.size() : m.columns)) return index_error(name);
    if (row) return make_array_value(std::move(m.rows[at]));
    std::vector<Value> column;
    column.reserve(m.rows.size());
    for (auto& r : m.rows) column.push_back(std::move(r[at]));
    return make_array_value(std::move(column));
  }
  if (name == "copy") return new_matrix_value(m);
  if (name == "submatrix") {
    DURU_TRY_ASSIGN(auto range, read_range(name, args, 0, m));
    MatrixData out;
    out.element_type = m.element_type;
    // The width is set from the range and not from the rows, so a submatrix with no rows still has
    // its column count. Columns 1 to 3 give a width of 2.
    out.columns = range[3] - range[2];
    for (std::uint64_t i = range[0]; i < range[1]; ++i)
      out.rows.emplace_back(m.rows[i].begin() + static_cast<std::ptrdiff_t>(range[2]),
                            m.rows[i].begin() + static_cast<std::ptrdiff_t>(range[3]));
    return new_matrix_value(out);
  }
  if (name == "transpose") {
    MatrixData out;
    out.element_type = m.element_type;
    out.columns = m.rows.size();
    // One output row is made for each source column, so a matrix of 3 rows and no columns becomes
    // one of no rows and 3 columns.
    out.rows.assign(m.columns, {});
    for (std::uint64_t c = 0; c < m.columns; ++c) {
      out.rows[c].reserve(m.rows.size());
      for (const auto& r : m.rows) out.rows[c].push_back(r[c]);
    }
    return new_matrix_value(out);
  }
  if (name == "fill") {
    // The value holds position 0, so the range starts at position 1.
    DURU_TRY_ASSIGN(auto range, read_range(name, args, 1, m));
    DURU_TRY_ASSIGN(Value value, args.required("value", 0));
    for (std::uint64_t i = range[0]; i < range[1]; ++i)
      fill_values(m.rows[i].data() + range[2], range[3] - range[2], value);
    return write_back(m, matrix);
  }
  if (name == "concat") {
    // The first matrix is not among the arguments, so in both call forms the second one is at
    // position 0.
    DURU_TRY_ASSIGN(Value other, args.required("id2", 0));
    DURU_TRY_ASSIGN(MatrixData b, read_matrix_storage(other));
    if (b.columns != m.columns) return EngineError("matrix.concat dimension mismatch");
    if (exceeds_matrix_limit(m.rows.size() + b.rows.size(), m.columns)) return limit_error();
    // The rows of `b` go below those of `m`. Because `b` is a separate copy, joining a matrix to
    // itself works and doubles its rows.
    for (auto& r : b.rows) m.rows.push_back(std::move(r));
    return write_back(m, matrix);
  }
  if (name == "add_row") return add_row(matrix, name, std::move(m), args);
  if (name == "add_col") return add_col(matrix, name, std::move(m), args);
  if (name == "remove_row") return remove_line(matrix, name, std::move(m), args, true);
  if (name == "remove_col") return remove_line(matrix, name, std::move(m), args, false);
  if (name == "reshape") return reshape(matrix, std::move(m), args);
  if (name == "reverse") {
    // Reversing the row order and then each row turns the whole element order round: (1, 2), (3,
    // 4) becomes (4, 3), (2, 1).
    std::reverse(m.rows.begin(), m.rows.end());
    for (auto& r : m.rows) std::reverse(r.begin(), r.end());
    return write_back(m, matrix);
  }
  if (name == "swap_rows") return swap_lines(matrix, name, std::move(m), args, true);
  if (name == "swap_columns") return swap_lines(matrix, name, std::move(m), args, false);
  if (name == "avg") {
    DURU_TRY_ASSIGN(NumericSum sum, sum_numeric_values(all_cells(m)));
    // With no numeric value to average the answer is na, which also avoids a division by zero.
    if (sum.count == 0) return Value::na();
    return Value::number(sum.sum / static_cast<double>(sum.count));
  }
  if (name == "min" || name == "max" || name == "mode") return array_statistic_by_name(all_cells(m), name, 0, true);
  if (name == "sort") return matrix_sort(e, matrix, std::move(m), args);
  if (is_matrix_arithmetic(name)) return matrix_arithmetic(name, m, args);
  // Reached after the arguments have been evaluated and the matrix copied, so errors from those
  // steps come before this one.
  return EngineError("unsupported matrix function: " + std::string(name));
}

// Decides which argument name builtin_matrix_call looks for; a new operation whose matrix is
// called id1 must be added here.
bool names_the_matrix(std::string_view name) {
  return name == "sum" || name == "diff" || name == "mult" || name == "kron" || name == "concat";
}

}  // namespace

Result<Value> builtin_matrix_call(Engine& e, const BuiltinCall& call) {
  const std::string_view name = call.text;
  const std::string_view id_name = names_the_matrix(name) ? "id1" : "id";
  const Expression* id = nullptr;
  bool named_id = false;
  // The whole list is searched for the named matrix first, so it may stand anywhere, even after
  // positional arguments.
  for (const CallArg& a : call.args) {
    if (!a.is_named()) continue;
    if (*a.name == "id" || *a.name == "id1") named_id = true;
    if (!id && *a.name == id_name) id = a.value.get();
  }
  if (!id)
    for (const CallArg& a : call.args)
      if (!a.is_named()) {
        // The first positional argument is the matrix, though named ones may precede it.
        id = a.value.get();
        break;
      }
  if (!id) return named_error(name, " requires an id");
  // The matrix expression is evaluated before the remaining arguments. If it was positional, it is
  // then left out, so in matrix.get(m, 1, 2) the 1 is at position 0 and the 2 at position 1, just
  // as in m.get(1, 2).
  DURU_TRY_ASSIGN(Value matrix, eval_nonvoid_expression(e, *id));
  return matrix_method(e, matrix, name, call.args, !named_id);
}

Result<Value> matrix_method(Engine& e, const Value& matrix, std::string_view name, std::span<const CallArg> args,
                            bool skip_first_positional) {
  // The arguments are evaluated before the storage is read. They are expressions and may change
  // the matrix themselves; copying it out earlier would let the final write undo such a change.
  DURU_TRY_ASSIGN(std::vector<TrailingArg> evaluated, eval_trailing_args(e, args, skip_first_positional ? 1 : 0));
  MatrixArgs margs(evaluated);
  if (name == "rows" || name == "columns" || name == "elements_count" || name == "get" || name == "set")
    return in_place(matrix, name, margs);
  DURU_TRY_ASSIGN(MatrixData data, read_matrix_storage(matrix));
  return copied_operation(e, matrix, name, std::move(data), margs);
}

namespace {

Result<Value> matrix_method_handler(Engine& e, const BuiltinCall& call) {
  if (!call.receiver) return named_error(call.text, " requires an id");
  // The receiver's value is held in a local through the evaluation of the arguments. No positional
  // argument is skipped, since the matrix is not in the list.
  const Value matrix = *call.receiver;
  return matrix_method(e, matrix, call.text, call.args, false);
}

// One row for a for-in loop (the row index in call.option); Void past the last row.
Result<Value> matrix_rows_handler(Engine&, const BuiltinCall& call) {
  if (!call.receiver) return EngineError("matrix iteration requires a matrix id");
  DURU_TRY_ASSIGN(std::optional<Value> row, matrix_rows_for_in(*call.receiver, call.option));
  return row ? std::move(*row) : Value();
}

}  // namespace

void register_matrix_builtins(BuiltinHandlerTable& table) {
  table.set(HandlerId::builtin_matrix_new, builtin_matrix_new);
  table.set(HandlerId::builtin_matrix_call, builtin_matrix_call);
  // This entry is the wrapper for the method form, which checks the receiver and then calls the
  // matrix_method function.
  table.set(HandlerId::matrix_method, matrix_method_handler);
  table.set(HandlerId::matrix_rows_for_in, matrix_rows_handler);
}

}  // namespace duru

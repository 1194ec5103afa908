// Matrix storage: reading, writing, the numeric form, the argument rules and matrix.new.
#include "collections/matrix_storage.hpp"

#include <cmath>
#include <utility>

#include "collections/array_access.hpp"
#include "support/saturating_cast.hpp"
#include "values/array_value.hpp"
#include "values/coercions.hpp"

namespace duru {

namespace {

// Carries matrices between three forms: the stored object, the MatrixData working copy and the
// NumericRows of arithmetic. read_matrix_storage checks the storage while copying it out, and
// write_matrix_storage builds a whole new field table before replacing the entries of the old one.
// MatrixArgs resolves builtin arguments by name or position, and builtin_matrix_new combines it
// with the size check and the storage builder.
constexpr const char* kMatrixTypeName = "matrix";

EngineError dimension_error() {
  return EngineError("matrix index/dimension must be a nonnegative integer at most 100000");
}

}  // namespace

// Dividing first keeps the product from overflowing: for a = 3 the quotient is 33333, so b = 33334
// is refused before any multiplication, while b = 33333 gives 99999 and passes. A zero on either
// side makes the product 0, which is within the limit.
bool exceeds_matrix_limit(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kMatrixElementLimit / a) return true;
  return a * b > kMatrixElementLimit;
}

Result<MatrixData> read_matrix_storage(const Value& matrix) {
  if (!matrix.is(ValueKind::Object)) return EngineError("matrix operation requires a non-na matrix id");
  const ObjectData& object = matrix.object();
  if (object.type_name != kMatrixTypeName) return EngineError("matrix operation requires a matrix id");
  const Value* rows = object.fields ? object.fields->find("rows") : nullptr;
  if (!rows || !rows->is(ValueKind::Array)) return EngineError("invalid matrix storage");
  MatrixData data;
  for (const Value& row : array_elements_ref(rows->array())) {
    if (!row.is(ValueKind::Array)) return EngineError("invalid matrix row");
    std::span<const Value> cells = array_elements_ref(row.array());
    data.rows.emplace_back(cells.begin(), cells.end());
  }
  // object.fields cannot be null here, since rows was found in it above.
  const Value* columns = object.fields->find("columns");
  // The stored count wins over the row lengths because a matrix without rows has no other record
  // of its width. Only when it is absent or not a number does the first row decide.
  if (columns && columns->is_number())
    data.columns = saturating_to_u64(columns->as_number());
  else
    data.columns = data.rows.empty() ? 0 : data.rows.front().size();
  // After this check any column below data.columns is a valid index in each row, which callers
  // such as matrix_sort_key rely on.
  for (const auto& row : data.rows)
    if (row.size() != data.columns) return EngineError("matrix must be rectangular");
  const Value* type = object.fields->find("element_type");
  data.element_type = type && type->is_string() ? std::string(type->as_text()) : "float";
  return data;
}

Rc<FieldTable> matrix_storage_fields(const MatrixData& data) {
  std::vector<Value> rows;
  rows.reserve(data.rows.size());
  // Each row becomes an array of its own, so a later change to one row array in place cannot show
  // up in another row.
  for (const auto& row : data.rows) rows.push_back(make_array_value(row));
  auto fields = Rc<FieldTable>::make();
  fields->set("rows", make_array_value(std::move(rows)));
  fields->set("columns", Value::number(static_cast<double>(data.columns)));
  fields->set("element_type", Value::string(data.element_type));
  return fields;
}

Value new_matrix_value(const MatrixData& data) {
  return new_object_value(kMatrixTypeName, matrix_storage_fields(data));
}

Result<Value> write_matrix_storage(const MatrixData& data, const Value& matrix) {
  if (!matrix.is(ValueKind::Object)) return EngineError("invalid matrix id");
  Rc<FieldTable> fresh = matrix_storage_fields(data);
  ObjectData& object = matrix.object();
  if (!object.fields) object.fields = Rc<FieldTable>::make();
  // The entries are replaced inside the existing table, not the table itself, because other
  // holders of the matrix point to that same table. Swapping the pointer would leave any other
  // object sharing the table with the old contents.
  object.fields->entries = std::move(fresh->entries);
  return Value::na();
}

Result<NumericRows> matrix_numeric_rows(const MatrixData& data) {
  // The declared element type decides, not the cells: a "string" matrix fails even when it has no
  // cells. One cell that to_number refuses fails the whole conversion.
  if (data.element_type != "float" && data.element_type != "int")
    return EngineError("matrix arithmetic requires numeric elements");
  NumericRows rows;
  rows.reserve(data.rows.size());
  for (const auto& row : data.rows) {
    std::vector<double>& out = rows.emplace_back();
    out.reserve(row.size());
    for (const Value& cell : row) {
      DURU_TRY_ASSIGN(double d, to_number(cell));
      out.push_back(d);
    }
  }
  return rows;
}

std::vector<Value> numbers_to_values(std::span<const double> numbers) {
  std::vector<Value> out;
  out.reserve(numbers.size());
  for (double d : numbers) out.push_back(std::isnan(d) ? Value::na() : Value::number(d));
  return out;
}

// columns is passed separately because rows may be empty. It is not compared with the row lengths
// here; a mismatch would make the next read_matrix_storage fail with "matrix must be rectangular".
Value new_matrix_from_numbers(const NumericRows& rows, std::uint64_t columns, std::string element_type) {
  MatrixData data;
  data.columns = columns;
  data.element_type = std::move(element_type);
  data.rows.reserve(rows.size());
  for (const auto& row : rows) data.rows.push_back(numbers_to_values(row));
  return new_matrix_value(data);
}

Result<std::uint64_t> matrix_dimension_value(const Value& value) {
  DURU_TRY_ASSIGN(double d, to_number(value));
  // !(d >= 0) also catches NaN. With fractions, infinities and values above the limit refused, the
  // cast below is exact and in range.
  if (!(d >= 0) || !std::isfinite(d) || d != std::trunc(d) || d > static_cast<double>(kMatrixElementLimit))
    return dimension_error();
  return static_cast<std::uint64_t>(d);
}

// A name match anywhere in the list beats position. Otherwise only unnamed arguments are counted:
// for (5, order = x, 7), position 1 skips 5, passes over the named one and yields 7. The pointer
// is into the caller's arguments, so it is valid only as long as they are.
const Value* MatrixArgs::find(std::string_view name, std::size_t position) const {
  for (const TrailingArg& a : args_)
    if (a.name && *a.name == name) return &a.value;
  for (const TrailingArg& a : args_) {
    if (a.name) continue;
    if (position == 0) return &a.value;
    --position;
  }
  return nullptr;
}

Result<Value> MatrixArgs::required(std::string_view name, std::size_t position) const {
  if (const Value* v = find(name, position)) return *v;
  return EngineError("matrix operation requires " + std::string(name));
}

std::optional<Value> MatrixArgs::optional(std::string_view name, std::size_t position) const {
  if (const Value* v = find(name, position)) return *v;
  return std::nullopt;
}

Result<std::uint64_t> MatrixArgs::dimension(std::string_view name, std::size_t position,
                                            std::uint64_t fallback) const {
  if (const Value* v = find(name, position)) return matrix_dimension_value(*v);
  return fallback;
}

Result<Value> builtin_matrix_new(Engine& e, const BuiltinCall& call) {
  DURU_TRY_ASSIGN(std::vector<TrailingArg> evaluated, eval_trailing_args(e, call.args, 0));
  // args only borrows evaluated, which must stay alive and unchanged while args is used.
  MatrixArgs args(evaluated);
  DURU_TRY_ASSIGN(std::uint64_t rows, args.dimension("rows", 0, 0));
  DURU_TRY_ASSIGN(std::uint64_t columns, args.dimension("columns", 1, 0));
  // Each dimension alone may reach 100000, so the product is checked before the rows are
  // allocated.
  if (exceeds_matrix_limit(rows, columns)) return EngineError("matrix exceeds the 100000 element limit");
  Value initial = args.optional("initial_value", 2).value_or(Value::na());
  MatrixData data;
  data.columns = columns;
  data.element_type = call.type_args.empty() ? "float" : call.type_args.front();
  data.rows.assign(rows, std::vector<Value>(columns, initial));
  return new_matrix_value(data);
}

// The storage is read afresh on each call, so a loop sees changes made to the matrix between its
// steps. An index past the last row gives an empty optional, which is not an error.
Result<std::optional<Value>> matrix_rows_for_in(const Value& matrix, std::uint64_t index) {
  if (!matrix.is(ValueKind::Object)) return EngineError("matrix iteration requires a matrix id");
  const ObjectData& object = matrix.object();
  const Value* rows = object.fields ? object.fields->find("rows") : nullptr;
  if (!rows || !rows->is(ValueKind::Array)) return EngineError("invalid matrix storage");
  std::span<const Value> list = array_elements_ref(rows->array());
  if (index >= list.size()) return std::optional<Value>();
  const Value& row = list[index];
  if (!row.is(ValueKind::Array)) return EngineError("invalid matrix row");
  std::span<const Value> cells = array_elements_ref(row.array());
  // The row is copied into a new array, so setting an element of the loop variable leaves the
  // matrix's own row as it was.
  return std::optional<Value>(make_array_value(std::vector<Value>(cells.begin(), cells.end())));
}

}  // namespace duru

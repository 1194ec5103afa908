// Sorting the rows of a matrix by one column.
#include "collections/matrix_sort.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "support/stable_sort.hpp"
#include "values/object_value.hpp"
#include "values/value_order.hpp"

namespace duru {

namespace {

// Puts a matrix's rows in order of one key per row. matrix_sort checks the arguments, has
// matrix_sort_key extract and check each row's key, sorts row indices by those keys, then moves
// the rows into a new MatrixData and stores it through write_matrix_storage. Argument and key
// errors return before that last call, so they leave the stored matrix untouched.
EngineError invalid_sort_field() { return EngineError("matrix.sort invalid sort_field"); }

}  // namespace

Result<Value> matrix_sort_key(const Engine& e, std::span<const Value> row, std::size_t column,
                              const Value& sort_field) {
  // The index is not checked here: the caller must pass a column below row.size(). matrix_sort
  // tests it against m.columns, the length read_matrix_storage requires of each row.
  const Value& cell = row[column];
  Value key = cell;
  if (cell.is(ValueKind::Object)) {
    const ObjectData& object = cell.object();
    std::string field;
    if (sort_field.is_number()) {
      const double d = sort_field.as_number();
      // Written as !(d >= 0) so that NaN, which fails every comparison, is rejected too; 1.5 falls
      // to the trunc test. The cast to an index below is then exact.
      if (!(d >= 0) || !std::isfinite(d) || d != std::trunc(d)) return invalid_sort_field();
      auto type = e.user_type_table.find(object.type_name);
      if (type == e.user_type_table.end() || d >= static_cast<double>(type->second->fields.size()))
        return EngineError("matrix.sort sort_field out of bounds");
      field = type->second->fields[static_cast<std::size_t>(d)].name;
    } else if (sort_field.is_string()) {
      field = std::string(sort_field.as_text());
    } else {
      return invalid_sort_field();
    }
    // The position was resolved to a name first, so both forms of sort_field end in this lookup.
    // An object without a field table fails as an unknown field.
    const Value* found = object.fields ? object.fields->find(field) : nullptr;
    if (!found) return EngineError("matrix.sort unknown field " + field);
    key = *found;
  }
  if (!key.is_number() && !key.is_string() && !key.is_na())
    return EngineError("matrix.sort requires numeric or string keys");
  return key;
}

Result<Value> matrix_sort(const Engine& e, const Value& matrix, MatrixData m, const MatrixArgs& args) {
  DURU_TRY_ASSIGN(std::uint64_t column, args.dimension("column", 0, 0));
  // A matrix with zero columns fails here even for the default column 0.
  if (column >= m.columns) return EngineError("matrix.sort column out of bounds");
  bool descending = false;
  if (std::optional<Value> order = args.optional("order", 1)) {
    const bool ascending_text = order->is_string() && order->as_text() == "order.ascending";
    descending = order->is_string() && order->as_text() == "order.descending";
    if (!ascending_text && !descending)
      return EngineError("matrix.sort requires order.ascending or order.descending");
  }
  const Value sort_field = args.optional("sort_field", 2).value_or(Value::number(0));
  std::vector<Value> keys;
  keys.reserve(m.rows.size());
  for (const auto& row : m.rows) {
    DURU_TRY_ASSIGN(Value key, matrix_sort_key(e, row, column, sort_field));
    keys.push_back(std::move(key));
  }
  // Indices are sorted instead of rows because the comparison looks keys up by original row
  // number, so keys must stay in place.
  std::vector<std::size_t> order(m.rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  stable_merge_sort(order, [&](std::size_t a, std::size_t b) { return matrix_value_less(keys, a, b); });
  if (descending) std::reverse(order.begin(), order.end());
  MatrixData sorted;
  sorted.columns = m.columns;
  sorted.element_type = std::move(m.element_type);
  sorted.rows.reserve(m.rows.size());
  // order holds each index exactly once, so no row is moved from twice.
  for (std::size_t i : order) sorted.rows.push_back(std::move(m.rows[i]));
  return write_matrix_storage(sorted, matrix);
}

}  // namespace duru

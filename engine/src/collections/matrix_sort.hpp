// matrix.sort(id, column, order, sort_field): the rows reordered by the keys in one column, stably.
#pragma once

#include <cstddef>
#include <span>

#include "collections/matrix_storage.hpp"
#include "interpreter/engine_state.hpp"
#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// Sorts the rows of `data` (read from `matrix`) and writes them back; na. Every failure leaves the matrix as
// it was.
Result<Value> matrix_sort(const Engine& engine, const Value& matrix, MatrixData data, const MatrixArgs& args);

// The key of one row: the cell itself, or for an object cell its field chosen by sort_field (a position in
// the type's declared fields, or a field name). A key must be a number, a text or na.
Result<Value> matrix_sort_key(const Engine& engine, std::span<const Value> row, std::size_t column,
                              const Value& sort_field);

}  // namespace duru

// Columns of Na tuples for the indicator kernels.
#include "builtins/ta/kernel_columns.hpp"

namespace duru {

std::vector<Value> na_tuple_column(std::size_t size, std::size_t width) {
  const Value na_tuple = Value::tuple(std::vector<Value>(width, Value::na()));
  return std::vector<Value>(size, na_tuple);
}

}  // namespace duru

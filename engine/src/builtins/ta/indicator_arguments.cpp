// Result shapes shared by the indicator handlers.
#include "builtins/ta/indicator_arguments.hpp"

#include <vector>

#include "interpreter/argument_eval.hpp"
#include "values/coercions.hpp"

namespace duru {

Value number_tuple(std::initializer_list<double> numbers) {
  std::vector<Value> items;
  items.reserve(numbers.size());
  // A NaN becomes na for its own member only; the tuple keeps its size and the other numbers.
  for (double x : numbers) items.push_back(number_or_na(x));
  return Value::tuple(std::move(items));
}

Result<std::optional<std::vector<double>>> history_numbers(Engine& engine, const Expression& source) {
  DURU_TRY_ASSIGN(std::vector<Value> values, eval_with_history(engine, source));
  DURU_TRY_ASSIGN(std::vector<double> numbers, values_to_f64_vec(values));
  // One na anywhere in the kept history rejects all of it. That is an empty optional, distinct
  // from the error an evaluation or coercion returns.
  for (double x : numbers)
    if (x != x) return std::optional<std::vector<double>>();
  return std::optional<std::vector<double>>(std::move(numbers));
}

}  // namespace duru

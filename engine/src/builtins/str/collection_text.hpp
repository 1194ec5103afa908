// The formatted text of values that str.tostring and the log builtins print: numbers under an optional format
// (a preset such as "format.mintick" or a pattern such as "#,##0.00"), arrays element by element, matrices
// row by row.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// `format` is the format text when the call gave one; `tick` is the instrument's tick, used by
// "format.mintick" and "format.price". Values other than numbers, na, arrays and matrices print as
// value_to_string prints them, errors included.
Result<std::string> collection_to_string(const Value& value, std::optional<std::string_view> format, double tick);

}  // namespace duru

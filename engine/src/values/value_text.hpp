// Texts of values: the debug form of engine logs, the plain text of concatenation, and order-key numbers.
#pragma once

#include <optional>
#include <string>

#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// Structural debug text: "Number(3.0)", "Bool(true)", "Na", "String(\"a\")", "Tuple([...])", ...
std::string debug_text(const Value& value);
const char* debug_text(TradeDirection direction);

// The plain text of a value for concatenation and the text builtins; refuses void, maps, display options,
// colours.
Result<std::string> value_to_string(const Value& value);
Status append_value_text(std::string& out, const Value& value);

// "none" when absent, "na" for NaN, else fixed-point with exactly 12 decimals.
std::string optional_number_text(std::optional<double> number);

}  // namespace duru

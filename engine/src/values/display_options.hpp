// The display option names with their bits, and the operators defined on display options.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "syntax/ast.hpp"
#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// The bit value of an option name; "duru_screener" exists and "all" is 63 only from version 6.
std::optional<std::uint8_t> display_option_mask(std::string_view name, bool has_version, unsigned version);

// Not applicable (nothing) when neither operand is a display option; otherwise the result or the error.
std::optional<Result<Value>> display_options_op(BinaryOp op, const Value& lhs, const Value& rhs);

}  // namespace duru

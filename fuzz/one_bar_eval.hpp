// The value of "x = EXPR" on a one-bar engine after the checks that precede the first bar, as the expression
// fuzzer runs it (the same steps as `duru_inspect eval`).
#pragma once

#include <optional>
#include <string>

#include "support/error.hpp"

namespace duru::fuzz {

// The debug text of the value, or the first error of parsing, checking or evaluating.
Result<std::string> eval_on_one_bar(const std::string& expression, std::optional<unsigned> version);

}  // namespace duru::fuzz

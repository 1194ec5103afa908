// Exact structural equality of values, as the collection builtins use it.
#pragma once

#include "support/error.hpp"
#include "values/value.hpp"

namespace duru {

// Different kinds are unequal; numbers compare exactly (NaN unequal to itself); maps and objects by identity;
// colours with unverifiable transparencies fail.
Result<bool> values_equal(const Value& a, const Value& b);

}  // namespace duru

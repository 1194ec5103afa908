// Correctly rounded conversion of decimal number text whose grammar the caller has already checked.
#pragma once

#include <string_view>

namespace duru {

// Converts [+-]digits[.digits][(e|E)[+-]digits] (either digit run of the mantissa may be empty, not both).
// A magnitude too large becomes infinity and one too small becomes zero, keeping the sign. Locale-independent.
double decimal_to_double(std::string_view text);

}  // namespace duru

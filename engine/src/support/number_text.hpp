// The one formatter for number texts the system prints or stores ("2.0", "1e16", "1.5e-5", "inf").
#pragma once

#include <string>

namespace duru {

// Shortest decimal text that reads back to the same value, with at least one digit after the point for
// whole values ("2.0", "0.25"); exponent form ("1e16", "1.5e-5") when the magnitude is at least 1e16 or
// below 1e-4; "inf", "-inf" and "NaN" for the special values.
std::string format_number(double value);

// Appends format_number(value) to `out` without a temporary string.
void append_number(std::string& out, double value);

}  // namespace duru

// The one formatter for number texts the system prints or stores ("2.0", "1e16", "1.5e-5", "inf").
#pragma once

#include <cstddef>
#include <string>

namespace duru {

// Shortest decimal text that reads back to the same value, with at least one digit after the point for
// whole values ("2.0", "0.25"); exponent form ("1e16", "1.5e-5") when the magnitude is at least 1e16 or
// below 1e-4; "inf", "-inf" and "NaN" for the special values.
std::string format_number(double value);

// Appends format_number(value) to `out` without a temporary string.
void append_number(std::string& out, double value);

// The float form of the JSON documents the programs print and store: the same shortest digits, plain from
// 0.00001 (not 1e-4) up to below 1e16 ("0.00001", "9e-6", "1000000.0", "1e16"), and "null" for NaN and the
// infinities, which JSON cannot hold.
void append_json_number(std::string& out, double value);

// Room enough for any number text written by the calls below.
inline constexpr std::size_t kNumberTextBytes = 32;
// Writes append_json_number's text at `out`, which has room for kNumberTextBytes; the position after it.
char* write_json_number(char* out, double value);

// The shortest round-trip digits written positionally, never with an exponent: whole values without a point
// ("3"), large values padded with zeros to the units place (1e21 is a 1 and 21 zeros; 2^60 is its sixteen
// shortest digits and "000"), small values with zeros after the point (1e-7 is "0.0000001"); "-" for
// negatives (also "-0"); "NaN", "inf", "-inf" for the special values.
void append_shortest_decimal(std::string& out, double value);
std::string shortest_decimal_text(double value);

}  // namespace duru

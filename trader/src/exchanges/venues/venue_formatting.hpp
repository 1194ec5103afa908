// The texts numbers and times take in venue requests.
#pragma once

#include <cstdint>
#include <string>

#include "common/decimal.hpp"

namespace duru::trader {

// Whole seconds of a millisecond time, rounded towards negative infinity.
std::int64_t floor_seconds(std::int64_t unix_ms);

// The UTC time as "YYYY-MM-DDTHH:MM:SS.mmmZ", the seconds taken towards negative infinity (-1 is
// 1969-12-31T23:59:59.999Z). Years past 9999 carry a "+", years before 0 a "-"; a time whose year lies beyond
// +-262143 has no calendar date and gives the empty text.
std::string format_iso_millis(std::int64_t unix_ms);

// The decimal's own text, its scale kept.
std::string decimal_to_string(const Decimal& value);

// The decimal's text without the zeros that end its fraction, and without the point when none is left:
// 1.500 gives "1.5", 2.000 gives "2", 100 stays "100". Venues take quantities in this form.
std::string trimmed_decimal_text(const Decimal& value);

// Plain decimal integers, "-" before negatives.
std::string format_i32(std::int32_t value);
std::string format_i64(std::int64_t value);

}  // namespace duru::trader

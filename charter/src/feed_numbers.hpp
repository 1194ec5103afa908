// The number fields of the feed files: whole numbers (times, counts) and floats, each with one strict grammar
// and no white space, thousands separators or other leniency.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/error.hpp"

namespace duru::charter {

// An optional "+" or "-" and one or more ASCII digits, within the signed 64-bit range.
Result<std::int64_t> parse_feed_integer(std::string_view text);

// [+-]digits[.digits][(e|E)[+-]digits] (one of the two digit runs may be empty), or [+-] followed by inf,
// infinity or nan in any case. A magnitude beyond the float range reads as an infinity.
Result<double> parse_feed_float(std::string_view text);

}  // namespace duru::charter

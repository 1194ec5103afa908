// The whole-number fields of the feed files (times, counts): one strict grammar, no white space, thousands
// separators or other leniency. Float fields use the engine's parse_number_text.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/error.hpp"

namespace duru {

// An optional "+" or "-" and one or more ASCII digits, within the signed 64-bit range.
Result<std::int64_t> parse_feed_integer(std::string_view text);

// The same grammar within the unsigned 32-bit range; a "-" is an invalid digit.
Result<std::uint32_t> parse_feed_u32(std::string_view text);

}  // namespace duru

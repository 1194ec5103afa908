// The two decimal kinds of the request records: amounts travel as JSON text ("0.050", "1.5e-3"), never as
// JSON numbers, so their digits and scale arrive exactly as the sender wrote them.
#pragma once

#include <optional>
#include <string_view>

#include "common/decimal.hpp"

namespace duru::trader {

// A required decimal: the trader's decimal text, then the scientific form. When neither reads the text:
// "invalid value: string \"abc\", expected a Decimal type representing a fixed-point number".
Result<Decimal> deserialize_decimal_text(std::string_view text);

// An optional decimal: the empty text is absent; otherwise as above, except that a text neither form reads
// fails with the scientific conversion's own message ("Failed to parse" for a text without "e" or "E").
Result<std::optional<Decimal>> deserialize_optional_decimal_text(std::string_view text);

// The expectation both kinds name when they refuse a value.
inline constexpr std::string_view kDecimalExpectation = "a Decimal type representing a fixed-point number";

}  // namespace duru::trader

// How deployment bodies are read: closed key lists, and amounts as plain decimal text.
//
// A deployment freezes what it was prepared from, so its bodies take no key they do not know (a misspelt risk
// override must not pass as no override at all) and no amount in a form that could read two ways.
#pragma once

#include <initializer_list>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/decimal.hpp"
#include "support/error.hpp"

namespace duru::trader {

// "<context> must be an object" for a value that is no object; "unknown or controlled <context> field" when
// any key is not one of `allowed` (byte for byte; the key itself is not named). An empty object passes.
Status reject_unknown_fields(const nlohmann::json& value, std::initializer_list<std::string_view> allowed,
                             std::string_view context);

// The member must be non-empty text ("<key> is required"), of ASCII digits and "." only ("<key> must be a plain
// decimal string": no sign, exponent, blank or "_"), that the decimal type reads ("invalid or over-precision
// <key>", more than 28 fractional digits included).
Result<Decimal> read_plain_decimal_field(const nlohmann::json& object, std::string_view key);

}  // namespace duru::trader

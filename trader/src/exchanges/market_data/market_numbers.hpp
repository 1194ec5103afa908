// Numbers in public market answers, which venues send as JSON numbers or as texts.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "support/error.hpp"

namespace duru::trader {

// A JSON number's shortest decimal text or a JSON text as it is; anything else (null, a boolean, a list, an
// object): "expected a numeric string or number".
Result<std::string> read_numeric_text(const nlohmann::json& value);

// read_numeric_text, then an optional sign and decimal digits fitting a signed 64-bit integer; anything else
// (empty, a fraction, an exponent, an overflow): "invalid integer".
Result<std::int64_t> read_json_integer(const nlohmann::json& value);

// read_numeric_text, then a decimal floating-point number (digits with an optional point and exponent),
// correctly rounded; other text: "invalid OHLCV number".
Result<double> parse_ohlcv_number(const nlohmann::json& value);

}  // namespace duru::trader

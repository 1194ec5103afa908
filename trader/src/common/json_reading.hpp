// Reading JSON text from outside (requests, stored records, venue answers) into a JSON value.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

// The deepest nesting of arrays and objects a JSON text may have.
inline constexpr int kMaxJsonDepth = 512;

// Parses one JSON document. Fails with the reader's message for text that is not JSON (invalid UTF-8 in
// strings included), and with "JSON nesting deeper than 512 levels" before reading anything deeper, so that
// no input can make the reader or a later walk over the value recurse without bound.
Result<nlohmann::json> read_json_text(std::string_view text);

// The depth check of read_json_text alone, for a reader that walks the text's events itself.
Status check_json_nesting(std::string_view text);

}  // namespace duru::trader

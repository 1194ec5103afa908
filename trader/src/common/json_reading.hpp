// Reading JSON text from outside (requests, stored records, venue answers) into a JSON value.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/error.hpp"

namespace duru::trader {

// The deepest nesting of arrays and objects a JSON text may have.
inline constexpr int kMaxJsonDepth = 512;

// Parses one JSON document, which must be the whole text. Fails with the reader's message for text that is not
// JSON (invalid UTF-8 in strings included), with "JSON text holds a NUL byte" for a NUL anywhere (the reader
// would take it for the end of the text and ignore what follows), and with "JSON nesting deeper than 512 levels"
// before reading anything deeper, so that no input can make the reader or a later walk over the value recurse
// without bound.
Result<nlohmann::json> read_json_text(std::string_view text);

// The checks read_json_text makes before reading, for a reader that walks the text's events itself.
Status check_json_text(std::string_view text);

// The brackets, braces and commas outside strings: a bound of the values (and members) a JSON text holds, and so
// of what reading it may cost, counted without reading it.
std::size_t json_structure_marks(std::string_view text);

}  // namespace duru::trader

// Turning an HTTP answer's bytes into UTF-8 text the way browsers do: by the charset its content type names.
#pragma once

#include <string>
#include <string_view>

namespace duru::trader {

// The "charset" parameter of a Content-Type value, or the empty text.
std::string content_type_charset(std::string_view content_type);

// The body decoded by the encoding the label names, labels as the WHATWG Encoding Standard lists them (so
// "iso-8859-1", "latin1" and "us-ascii" all mean windows-1252). No label, or an unknown one, decodes as UTF-8.
// A byte-order mark at the start chooses UTF-8 or UTF-16 instead and is dropped; malformed sequences become
// U+FFFD. UTF-8, UTF-16, windows-1252, x-user-defined and the replacement encoding are decoded here, the
// other legacy encodings by ICU's converters.
std::string decode_response_body(std::string_view bytes, std::string_view charset_label);

}  // namespace duru::trader

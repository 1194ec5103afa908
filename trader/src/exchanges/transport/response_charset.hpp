// Turning an HTTP answer's bytes into UTF-8 text the way browsers do: by the charset its content type names.
#pragma once

#include <string>
#include <string_view>

namespace duru::trader {

// The "charset" parameter of a Content-Type value, or the empty text.
std::string content_type_charset(std::string_view content_type);

// The body decoded by the encoding the label names (labels as the WHATWG Encoding Standard lists them, ASCII
// case and surrounding white space ignored): UTF-8, UTF-16LE, UTF-16BE and windows-1252 (which "iso-8859-1",
// "latin1" and "us-ascii" also name). No label, or a label naming another encoding, decodes as UTF-8. A
// byte-order mark at the start chooses UTF-8 or UTF-16 instead and is dropped; malformed sequences become
// U+FFFD.
std::string decode_response_body(std::string_view bytes, std::string_view charset_label);

}  // namespace duru::trader

// The charset labels of the Encoding Standard, each naming one encoding.
#pragma once

#include <string_view>

namespace duru::trader {

// The encoding's standard name ("UTF-8", "windows-1252", "Shift_JIS", ...) for a label, ASCII case and
// surrounding ASCII white space ignored; the empty text for a label the standard does not know.
std::string_view encoding_for_label(std::string_view label);

}  // namespace duru::trader

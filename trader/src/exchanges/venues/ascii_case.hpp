// ASCII case for the protocol words venues and HTTP use (methods, labels, sides, venue names); other bytes
// are left as they are.
#pragma once

#include <string>
#include <string_view>

namespace duru::trader {

std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace duru::trader

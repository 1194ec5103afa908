// The three-digit code of an HTTP status with its standard reason phrase, as error messages show it.
#pragma once

#include <cstdint>
#include <string>

namespace duru::trader {

// "429 Too Many Requests", "404 Not Found"; "<unknown status code>" after the code when it has no standard
// phrase.
std::string http_status_text(std::uint16_t status);

}  // namespace duru::trader

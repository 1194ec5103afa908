// Checking a URL and taking its host, with the HTTP library's own URL parser.
#pragma once

#include <string>
#include <string_view>

#include "support/error.hpp"

namespace duru::trader {

// Fails with the URL parser's message when the text is no absolute URL.
Status check_url(std::string_view url);

// The host of an absolute URL: the parser's message when it does not parse, "missing fixed exchange host"
// when it has no host.
Result<std::string> url_host(std::string_view url);

}  // namespace duru::trader

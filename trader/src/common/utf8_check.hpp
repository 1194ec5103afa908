// Checks that text entering the trader (arguments, environment, files) is valid UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "support/error.hpp"

namespace duru::trader {

// Fails with "<what> is not valid UTF-8 (byte N)" for ill-formed text; the text itself is never quoted, as it
// may be a secret.
Status check_utf8(std::string_view text, std::string_view what);

// The text with each ill-formed byte replaced by U+FFFD, for bytes that must become text whatever they hold
// (an operating-system path).
std::string utf8_lossy(std::string_view text);

}  // namespace duru::trader

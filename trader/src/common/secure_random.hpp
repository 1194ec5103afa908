// Bytes from the cryptographic random source, and the identifiers made from them.
#pragma once

#include <cstddef>
#include <string>

#include "support/error.hpp"

namespace duru::trader {

// Fills `out` with `size` bytes from OpenSSL's random source; "secure random unavailable" when it cannot.
Status fill_secure_random(unsigned char* out, std::size_t size);

// A random version 4 UUID in its lower-case 36-character text form.
Result<std::string> new_uuid_v4();

}  // namespace duru::trader

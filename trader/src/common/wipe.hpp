// Overwriting memory that held a secret, in a way the compiler may not leave out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace duru::trader {

void wipe_bytes(void* data, std::size_t size);
// The text's characters (its whole capacity, so that a shortened text leaves nothing behind).
void wipe_text(std::string& text);
void wipe_bytes(std::vector<unsigned char>& bytes);

}  // namespace duru::trader

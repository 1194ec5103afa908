// The engine build digest: which engine this program was built with.
//
// Instances record it when they are made and may only be started or stepped by the same build, so it must not
// change while the engine does not: it is the SHA-256 over the engine library's sources, computed when the
// program is built (a rebuild of the trader alone keeps it). Only equality is ever tested.
#pragma once

#include <string>

namespace duru::trader {

// 64 lower-case hexadecimal digits, the same text on every call.
const std::string& get_engine_digest();

}  // namespace duru::trader

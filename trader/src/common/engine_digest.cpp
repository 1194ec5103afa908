// The engine build digest, from the constant the build generates.
#include "common/engine_digest.hpp"

namespace duru::trader {

// Defined in the generated source (see trader/cmake/engine_digest.cmake): CMake's lower-case SHA-256 text.
extern const char kEngineBuildDigest[];

const std::string& get_engine_digest() {
  static const std::string digest(kEngineBuildDigest);
  return digest;
}

}  // namespace duru::trader

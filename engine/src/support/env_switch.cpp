// Reading debug switches from the environment.
#include "support/env_switch.hpp"

#include <cstdlib>

#include "support/unicode.hpp"

namespace duru {

bool env_switch_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && !find_invalid_utf8(value);
}

}  // namespace duru

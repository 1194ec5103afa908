// UTF-8 validation at the trader's edges.
#include "common/utf8_check.hpp"

#include <string>

#include "support/unicode.hpp"

namespace duru::trader {

Status check_utf8(std::string_view text, std::string_view what) {
  if (const auto bad = find_invalid_utf8(text)) {
    return EngineError(std::string(what) + " is not valid UTF-8 (byte " + std::to_string(*bad) + ")");
  }
  return {};
}

}  // namespace duru::trader

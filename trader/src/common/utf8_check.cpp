// UTF-8 validation at the trader's edges.
#include "common/utf8_check.hpp"

#include <string>

#include "support/unicode.hpp"

namespace duru::trader {

// Both functions work from the offset of the first ill-formed byte, counted from zero: check_utf8
// reports it, utf8_lossy cuts there.
Status check_utf8(std::string_view text, std::string_view what) {
  if (const auto bad = find_invalid_utf8(text)) {
    return EngineError(std::string(what) + " is not valid UTF-8 (byte " + std::to_string(*bad) + ")");
  }
  return {};
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (const auto bad = find_invalid_utf8(text)) {
    out.append(text.substr(0, *bad));
    out += "\xEF\xBF\xBD";
    // Drops just the one bad byte and scans the rest afresh, so "a\xFFb" becomes a, U+FFFD, b.
    text.remove_prefix(*bad + 1);
  }
  out.append(text);
  return out;
}

}  // namespace duru::trader

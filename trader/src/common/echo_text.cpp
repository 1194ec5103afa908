// Cutting echoed input at a character boundary.
#include "common/echo_text.hpp"

namespace duru::trader {

std::string echo_text(std::string_view text) {
  if (text.size() <= kMaxEchoBytes) return std::string(text);
  std::size_t end = kMaxEchoBytes;
  // Back off over continuation bytes so that the cut falls before a sequence, never inside one.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "...";
}

}  // namespace duru::trader

// Escaping and cutting input quoted in messages.
#include "support/echoed_text.hpp"

namespace duru {

namespace {

// Input is copied byte by byte, with control bytes swapped for six-character escapes; echoed_text
// also counts characters so it can stop at its limit.
bool is_control(unsigned char b) { return b < 0x20 || b == 0x7f; }

void append_escaped(std::string& out, unsigned char b) {
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[b >> 4];
  out += kHex[b & 0xf];
}

}  // namespace

std::string echoed_text(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(text.size() < limit ? text.size() : limit);
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Continuation bytes belong to the character already counted.
    if ((b & 0xC0) != 0x80 && characters++ == limit) {
      // The count is compared before it is raised, so with a limit of 3 the fourth character leads
      // here.
      out += "…";
      return out;
    }
    if (is_control(b))
      append_escaped(out, b);
    else
      out += static_cast<char>(b);
  }
  return out;
}

std::string one_line_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (is_control(static_cast<unsigned char>(c)))
      append_escaped(out, static_cast<unsigned char>(c));
    else
      out += c;
  }
  return out;
}

}  // namespace duru

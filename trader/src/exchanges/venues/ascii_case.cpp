// ASCII case mapping and comparison.
#include "exchanges/venues/ascii_case.hpp"

namespace duru::trader {

namespace {

// Changes case by arithmetic on the ASCII letters alone, so the result does not depend on the
// locale and UTF-8 multi-byte characters stay intact. Comparison lowers both sides a character at
// a time and builds no new strings.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Equal sizes also keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace duru::trader

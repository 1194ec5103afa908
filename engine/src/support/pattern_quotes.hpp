// Quoting in format patterns: a single quote starts or ends literal text, and two single quotes stand for
// one quote character, inside literal text or outside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace duru {

// When text[i] is a quote, handles it (appends the doubled quote to `out`, or toggles `quoted`), advances
// `i` past it and answers true; otherwise changes nothing and answers false.
inline bool take_pattern_quote(std::string_view text, std::size_t& i, bool& quoted, std::string& out) {
  if (text[i] != '\'') return false;
  if (i + 1 < text.size() && text[i + 1] == '\'') {
    out += '\'';
    i += 2;
  } else {
    quoted = !quoted;
    ++i;
  }
  return true;
}

}  // namespace duru

// Whitespace-aware slicing of script line texts.
#include "syntax/line_text.hpp"

#include "support/text_trim.hpp"

namespace duru {

// Steps through the text a whole character at a time, so whitespace of several bytes is recognised
// and no character is cut in half. The words returned are views, so the text must outlive them.
bool contains_whitespace(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size(); pos += char_length_at(text, pos)) {
    if (whitespace_at(text, pos)) return true;
  }
  return false;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    if (std::size_t n = whitespace_at(text, pos)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
      pos += n;
    } else {
      if (start == std::string_view::npos) start = pos;
      pos += char_length_at(text, pos);
    }
  }
  // A word that reaches the end of the text has no whitespace after it to close it.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace duru

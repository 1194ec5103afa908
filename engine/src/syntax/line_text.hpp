// Whitespace-aware slicing of script line texts: trimming, words and Unicode White_Space at byte positions.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "support/text_trim.hpp"

namespace duru {

bool contains_whitespace(std::string_view text);

// The pieces between runs of whitespace, without empty pieces.
std::vector<std::string_view> split_words(std::string_view text);

}  // namespace duru

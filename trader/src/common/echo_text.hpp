// Cutting what an error message repeats of its input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace duru::trader {

// The most of an input an error message repeats.
constexpr std::size_t kMaxEchoBytes = 200;

// The text itself when it is at most kMaxEchoBytes long; otherwise its first bytes up to that bound (never
// splitting a UTF-8 sequence) followed by "...". Secrets are never echoed, cut or not.
std::string echo_text(std::string_view text);

}  // namespace duru::trader

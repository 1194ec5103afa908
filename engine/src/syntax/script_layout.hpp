// The layout pass of a script: physical lines to logical lines, with comments, blank lines, indentation,
// wrapped strings, continued expressions and several statements on one line dealt with.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "syntax/parse_context.hpp"
#include "support/error.hpp"

namespace duru {

struct ScriptLayout {
  std::vector<ScriptLine> lines;
  std::optional<std::uint8_t> version;  // the last valid "@version=" annotation
};

Result<ScriptLayout> lay_out_script(std::string_view text);

}  // namespace duru

// The layout pass of a script: physical lines to logical lines, with comments, blank lines, indentation,
// wrapped strings, continued expressions and several statements on one line dealt with.
#pragma once

#include <cstddef>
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

// The steps the layout may spend on a script of `bytes` bytes. Rereading a logical line as it grows is linear
// for the shapes continuation lines take; what other shapes reread is counted, and a script that rereads more
// than a few dozen steps per byte of its text is refused.
std::size_t layout_work_budget(std::size_t bytes);

Result<ScriptLayout> lay_out_script(std::string_view text);
// The same with the work budget given (tests use small ones).
Result<ScriptLayout> lay_out_script(std::string_view text, std::size_t work_budget);

}  // namespace duru

// The input calls of a script, found without running it, and the overrides that replace their defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/input_value.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// A user's value for one input call of one exact source text. The call is named by its expression id, which
// depends only on the text; the digest ties the override to that text.
struct InputOverride {
  std::string source_sha256;
  InputValue value;
  ExprId call_id = 0;
};

// One input call as listed.
struct InputSite {
  std::string source_sha256;
  std::string kind;                       // the called function as written: "input" or "input.<word>"
  std::optional<std::string> value_type;  // input_type_name of the call's kind; absent when it is unknown
  std::optional<std::string> title;
  std::optional<InputValue> default_value;  // absent when missing, not constant or of unknown value
  ExprId call_id = 0;
};

// Lists the input calls of the script's own statements (sorted by call id) and replaces the default of each
// overridden call by a literal of the chosen value; the literal keeps the id of the node it replaces. On
// failure the program may be partly rewritten and must be dropped. Without overrides nothing is changed and
// nothing can fail.
Result<std::vector<InputSite>> apply_input_overrides(Program& program, std::string_view source,
                                                     const std::vector<InputOverride>& overrides);

}  // namespace duru

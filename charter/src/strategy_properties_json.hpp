// The strategy settings as the user interface sees them: the 13 named properties of a declaration as one JSON
// object, and the properties document that edits them before a run.
#pragma once

#include <string_view>

#include "strategy/strategy_declaration.hpp"
#include "support/error.hpp"
#include "support/json_writer.hpp"

namespace duru::charter {

// Writes the properties object of `declaration`, members in ascending byte order of their names.
void describe_strategy_properties(JsonWriter& out, const StrategyDeclaration& declaration);

// Parses `json_text` (one JSON value, which must be an object) and applies its members to `declaration` in
// ascending byte order of their names; the first refusal ends it. A syntax error is the JSON reader's message;
// nesting deeper than kMaxJsonDepth is refused as in the runtime options.
Status apply_ui_properties(StrategyDeclaration& declaration, std::string_view json_text);

}  // namespace duru::charter

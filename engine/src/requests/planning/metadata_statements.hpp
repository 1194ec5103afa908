// Statements in the metadata planner: only the statements the mutable state selection marks are planned;
// var and varip declarations keep their values from candle to candle as in a run; if, for, for-in and while
// run exactly, each loop execution bounded to 4096 iterations.
#pragma once

#include <vector>

#include "requests/planning/metadata_planner.hpp"

namespace duru {

// Plans the statements in order in the current scope. With `value_flag` the last statement is planned even
// when the selection does not mark it, and its value is the list's value; otherwise the value is that of the
// last planned statement (unknown when none was). A pending break or continue ends the list.
Result<MetadataValue> plan_metadata_statements(MetadataPlanner& planner, const std::vector<Statement>& statements,
                                               bool value_flag);

}  // namespace duru

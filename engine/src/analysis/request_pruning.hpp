// Dropping top-level request.security definitions that nothing refers to, before anything analyses or runs
// the program.
//
// Duru v5 and v6 scripts often define `name = request.security(...)` and never use `name`. Such a request
// would need a dataset the run is never shown. A definition is dropped only when its shape leaves no doubt
// (literal symbol and timeframe, a literal or price-series expression, barmerge constants) and the coarse
// mention test (analysis/name_mentions) finds its name nowhere else. Libraries, scripts with imports or
// linked code, and scripts before v5 are never pruned.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "syntax/ast.hpp"

namespace duru {

// The program to analyse and run, and the program it was cut from when statements were dropped.
struct RequestProgram {
  Program program;
  std::optional<Program> unpruned;
};

// The program without the statements `select_security_definitions` chooses; unchanged, with no unpruned
// program, when it chooses none or the program may not be pruned at all. Never fails.
RequestProgram extract_request_program(Program program);

// The indices, increasing, of the top-level statements that are prunable request definitions.
std::vector<std::size_t> select_security_definitions(const Program& program);

// Whether the top-level statement at `index` is a request.security definition of the prunable shape whose
// name neither the declaration nor any other top-level statement mentions.
bool is_prunable_request_assignment(const Program& program, std::size_t index, const Statement& stmt);

// An Identifier or Path naming barmerge.lookahead_on or _off, resp. barmerge.gaps_on or _off.
bool is_barmerge_lookahead_constant(const Expression& expr);
bool is_barmerge_gaps_constant(const Expression& expr);

}  // namespace duru

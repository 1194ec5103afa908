// Which names of a script can depend on syminfo.type, for refusing requests while an explicit chart
// instrument type is bound.
//
// An explicit instrument type is a fact about the chart symbol alone; a requested dataset of another symbol
// carries no such fact, so a requested expression that could read it is refused rather than given the
// chart's type. The test is syntactic, conservative and flow-insensitive: names are not scoped (every binding
// of a text anywhere in the script, global, local, parameter or loop variable, is one graph node), nothing is
// evaluated, and a name depends on everything its assignments read and on the conditions and loop bounds
// around them. Arrays, maps, matrices and objects are references, so a name that was assigned another
// reference name is joined to it both ways, and a call that may change a receiver makes the receiver depend
// on everything the call reads.
//
// The same analysis answers the chart-timezone question when it is run over a copy of the program in which
// syminfo.timezone was renamed syminfo.type (analysis/syminfo_timezone_rewrite).
#pragma once

#include <string_view>
#include <unordered_map>

#include "support/name_set.hpp"
#include "syntax/ast.hpp"

namespace duru {

// Stands for a read of syminfo.type among the texts an expression depends on.
inline constexpr std::string_view kInstrumentTypeMarker = "@explicit-chart-instrument-type";

struct DependencyAnalysis {
  // The marker and every name that transitively depends on it.
  NameSet marked_names;
  // The answers of `depends_on_marked_dependency`, by the queried expression's id.
  std::unordered_map<ExprId, bool> node_cache;
};

// The analysis of the program the engine runs. Never fails.
DependencyAnalysis analyze_chart_instrument_type(const Program& program);

// Whether one of the texts the expression reads is marked; remembered under the expression's id.
bool depends_on_marked_dependency(DependencyAnalysis& analysis, const Expression& expression);

// The texts an expression reads: identifiers, a path's full text and first segment (and the marker for
// exactly syminfo.type), called function names (the last segment of a dotted callee, a method's name), all
// through every sub-expression and the statements of blocks. Names that blocks declare are not included.
NameSet expression_dependencies(const Expression& expression);

}  // namespace duru

// Script-level names in a requested context. A name such as `src = input.source(close)` has no column of its
// own there: it stands for the expression of its declaration, evaluated over the requested bars, never for
// the chart's values. The same holds for any name declared once, plainly, at the top level.
#pragma once

#include <optional>
#include <string_view>

#include "analysis/program_scan.hpp"
#include "interpreter/engine_state.hpp"
#include "requests/requested_column.hpp"
#include "requests/requested_series.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// Source-input aliases (and declarations naming declarations) are followed to at most this depth.
inline constexpr unsigned kSourceInputDepthLimit = 31;

// The declared expression of a source-input name; nothing for a name that is no source input. A source
// input that is mutable, persistent or declared more than once, or one declared by a tuple, fails.
Result<std::optional<const Expression*>> resolve_requested_source_input(const ProgramScan& scan,
                                                                         std::string_view name);

// The column of a source-input name over the requested bars: its declared expression, which must be
// evaluable ("unsupported requested source input " + name otherwise). Other names are not handled.
RequestedOutcome eval_requested_source_input(Engine& engine, std::string_view name, const RequestedSeries& context,
                                             unsigned depth);

// The column of a name declared once, plainly, at the top level (not a tuple element): its declared
// expression over the requested bars, not handled when that is not evaluable. Other names are not handled.
RequestedOutcome eval_requested_declared_name(Engine& engine, std::string_view name, const RequestedSeries& context,
                                              unsigned depth);

}  // namespace duru

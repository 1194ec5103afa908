// The window statistics of requested builtin calls (mode, median, percent rank, bars to the highest and
// lowest value, the two percentiles) and the reader of the source-and-length family.
//
// A window statistic takes its length (and percentage) as columns, not as constants: when they hold one value
// over all requested bars a whole-series kernel runs once; otherwise each bar is computed with its own length
// and percentage, which costs a window per bar but keeps what a script with a varying length means.
#pragma once

#include <cstdint>
#include <vector>

#include "requests/requested_call.hpp"

namespace duru {

// The call's name may carry the "ta." prefix.
RequestedOutcome eval_requested_window_stat(const RequestedCall& call);

struct SourceAndLength {
  std::vector<double> source;
  std::uint64_t length = 0;
};

// Positional 2 as a constant length (read first), then positional 1 as a source; both must be written.
Result<std::optional<SourceAndLength>> read_requested_source_length(const RequestedCall& call);

}  // namespace duru

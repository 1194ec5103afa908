// The rolling sorted window of the percentile builtins (ta.percentile_nearest_rank and
// ta.percentile_linear_interpolation), one per call site, and its kernel for requested columns.
//
// The window counts evaluations, not bars: every evaluation enters its value (a repeated evaluation on one
// bar enters it again) and there is no commit and no undo. The values are kept twice, in arrival order and
// sorted, so that each evaluation costs one insertion and a few removals instead of a sort. NaN values take
// part: a NaN goes to the end of the sorted list, and a later number goes before the first number that is at
// least as large (to the end when there is none), so NaN values sit between the numbers and a window
// holding one can give na.
//
// When the length changes, the window shrinks at once or, once it has been full, grows by refilling the
// missing older values from the source's history (NaN where the history does not reach, when the window
// had been full at its old length); until it has been updated n times its result is na.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace duru {

enum class PercentileMethod : std::uint8_t { NearestRank = 0, LinearInterpolation = 1 };

struct PercentileWindow {
  std::deque<double> arrival;  // oldest first
  std::vector<double> sorted;  // ascending around the NaN values, each of which stays where it arrived
  std::uint64_t length = 0;    // the length of the last update; 0 for a new window
  std::uint64_t updates = 0;   // saturating
};

// Which older values an update with length n must refill, oldest first: the values k - 1 bars back for k
// from `last` down to `first` + 1 (none when last <= first); a value out of reach of the history is NaN
// when `pad` is set, else left out.
struct PercentileRefill {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool pad = false;
};
PercentileRefill percentile_refill(const PercentileWindow* window, std::uint64_t n);

// Enters x with length n (n = 0 does nothing): drops the oldest values beyond n, puts the refill values
// (oldest first) before the values held, appends x, drops the oldest beyond n again.
void percentile_window_update(PercentileWindow& window, double x, std::uint64_t n,
                              std::span<const double> refill);

// The percentile p (clamped to 0..100) of the window; NaN for na: a window never updated, a NaN p, a window
// holding fewer values than its length, or a NaN result.
double percentile_window_value(const PercentileWindow& window, double p, PercentileMethod method);

// One window stepped through a column with a length and a percentage per index (length 0: NaN, window left
// as it is); the value k bars back is the column's entry k places before.
std::vector<double> percentile_window_step(std::span<const double> column,
                                           std::span<const std::uint64_t> lengths,
                                           std::span<const double> percentages, PercentileMethod method);

// percentile_window_step with one length and one percentage for every index.
std::vector<double> series_percentile(std::span<const double> column, std::uint64_t n, double p,
                                      PercentileMethod method);

}  // namespace duru

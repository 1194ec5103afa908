// The prices between which the walk of a held bar moves no equity mark, kept from one bar to the next.
//
// On most bars of a position held for a while the path's four corners leave the equity peak, the drawdown,
// the closed-equity low and the run-up as they were: the total equity at every corner lies inside what the
// marks have already seen. The total equity at a price is a monotonic function of the price while the trades,
// the closed profits and the FX rate stay put (each open trade's profit is one rounded subtraction and one
// rounded product by a positive quantity, all in one direction, and rounding is monotonic), so one price
// range settles the question for every bar until something it was taken from changes: a bar whose corners
// all lie inside it leaves the marks exactly as they are, bit for bit, and the walk skips the equity sums.
// The range is found by inverting the equity formula approximately and then confirmed at both of its ends
// with the exact formula the walk uses; only a confirmed range is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace duru {

struct HeldBarBounds {
  // What the range was taken from: the fill counter, the list sizes in bytes (every change of the trades or
  // the closed profits takes a fill counter value or changes a size, and a change made outside the
  // emulator's steps drops the range), the FX rate and the four marks (compared bit for bit), and the latest
  // entry bar.
  std::uint64_t fill_counter = std::numeric_limits<std::uint64_t>::max();
  std::size_t open_bytes = 0, closed_bytes = 0;
  double fx = 0, peak = 0, drawdown = 0, closed_low = 0, runup = 0;
  std::int64_t last_entry_bar = std::numeric_limits<std::int64_t>::max();
  // Whether a margin call can liquidate these trades (the margin percents are settings of the whole run).
  bool margin_applies = true;
  // Whether the drawdown and the run-up recorded rose after the range was confirmed against smaller ones: the
  // range still holds, but may be narrower than the marks now allow.
  bool narrowed = false;
  // The range; empty (low above high) when no range could be confirmed.
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
};

}  // namespace duru

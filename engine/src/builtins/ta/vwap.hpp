// The anchored volume-weighted average price, ta.vwap (legacy vwap), with optional standard-deviation bands,
// and the session rule that restarts it when no anchor is given.
//
// The state of a call site holds the sums of price x volume, volume and price^2 x volume since the session
// start. It advances once per bar: re-runs of a bar compute from the sums as the bar began, so a bar run
// four times adds itself once, with the last run's values. Without an anchor, a session starts on the first
// bar, after a gap in bar times larger than ten times the smallest spacing, or, on charts without such gaps,
// when the calendar day (UTC) of the bar time changes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "builtins/core/bar_committed.hpp"
#include "builtins/core/builtin_call.hpp"

namespace duru {

// The sums since the session start.
struct VwapStep {
  bool updated = false;  // the state has taken a bar
  double price_volume = 0.0;
  double volume = 0.0;
  double price_squared_volume = 0.0;
};
using VwapState = BarCommitted<VwapStep>;

// What the session rule knows of the open times t[0..b] folded in so far, one bar at a time, so that
// deciding on every bar costs constant time.
struct VwapSessionScan {
  std::uint64_t bars = 0;               // how many times were folded in
  std::int64_t last = 0;                // t[b]
  std::int64_t previous = 0;            // t[b - 1]
  std::int64_t smallest_spacing = 0;    // smallest positive difference t[j] - t[j - 1]; 0 when none
  std::int64_t largest_difference = 0;  // largest difference t[j] - t[j - 1] (saturated)
  std::uint64_t largest_magnitude = 0;  // largest |t[j]|
};

// Folds the next open time in.
void vwap_scan_add(VwapSessionScan& scan, std::int64_t time);

// Whether a session starts at the last bar folded in: on the first bar; at a gap larger than ten times the
// smallest spacing when that gap is the latest one (an earlier gap means no new session); else, without
// any such gap, when floor(t / day) changes, the day being 86400 when the times look like seconds and
// 86400000 when they look like milliseconds.
bool vwap_session_start(const VwapSessionScan& scan);

// Whole-series VWAP over bars with their open times and volumes: one value per bar (Number, Na, or with a
// band column the tuple [average, upper, lower]). Without anchors the session rule decides the starts; with
// anchors a Bool true resets, a false continues (before anything accumulated: Na), and a missing or non-Bool
// value continues once something accumulated. A missing or NaN source or a negative volume gives Na and
// changes nothing. `bands` is absent (empty optional) without a band multiplier; its entries past its end
// count as NaN.
std::vector<Value> series_vwap(std::span<const std::int64_t> times, std::span<const double> volumes,
                               std::span<const double> source, std::optional<std::span<const Value>> anchors,
                               std::optional<std::span<const double>> bands);

Result<Value> builtin_ta_vwap(Engine& engine, const BuiltinCall& call);

// Puts this file's handlers into the table.
void register_vwap(BuiltinHandlerTable& table);

}  // namespace duru

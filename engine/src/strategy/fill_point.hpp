// Where and how an order fills on the current bar, and an order taken into the open pass with its point.
#pragma once

#include <cstdint>

namespace duru {

// How a fill point was reached.
enum class FillTrigger : std::uint8_t {
  Market = 0,      // a market fill at the open, the start of the path
  Stop = 1,        // a stop level reached
  Planned = 2,     // the planned fill point of an exit (its trailing stop)
  Limit = 3,       // a limit level reached
  StopLimit = 4,   // the stop of a stop-limit order reached: the order turns into a limit order
  NotReached = 255,
};

struct FillPoint {
  std::uint64_t segment = 0;  // 0 open to first extreme, 1 between the extremes, 2 second extreme to close
  double fraction = 0;        // 0 at the segment's start, 1 at its end
  double price = 0;
  FillTrigger trigger = FillTrigger::NotReached;

  bool reached() const { return trigger != FillTrigger::NotReached; }
  static FillPoint not_reached() { return FillPoint{}; }
  static FillPoint at_open(double open) { return FillPoint{0, 0, open, FillTrigger::Market}; }
};

// Path order: segment, then fraction, then price, fractions and prices in the IEEE total order (-0 before
// +0). Negative when a comes first.
int compare_fill_points(const FillPoint& a, const FillPoint& b);

}  // namespace duru

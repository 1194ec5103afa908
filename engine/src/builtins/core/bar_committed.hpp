// A per-call-site state that advances once per bar: every evaluation on a bar builds on the state as the
// bar began, and the first evaluation on a later bar commits what the latest one left.
//
// Intrabar re-runs of a bar (recalculation, a live bar's updates) and a loop passing the call site several
// times therefore leave the state as one evaluation with the last values would, and a bar run four times
// gives what a bar run once gives. The step type is a small value (numbers, flags and sums, no buffers), so
// starting over from the bar's base costs a copy and no allocation.
#pragma once

#include <cstdint>

namespace duru {

template <class Step>
class BarCommitted {
 public:
  BarCommitted() = default;
  explicit BarCommitted(const Step& initial) : base_(initial) {}

  // The step to update on bar `bar`, starting from the state as that bar began (committing the latest step
  // when it belongs to an earlier bar). What the caller leaves in it is the bar's latest state.
  Step& begin(std::uint64_t bar) {
    // Committing leaves the latest step equal to the new base, so only one of the two copies is made.
    if (has_latest_ && latest_bar_ != bar)
      base_ = latest_;
    else
      latest_ = base_;
    has_latest_ = true;
    latest_bar_ = bar;
    return latest_;
  }

  // The state as bar `bar` began, without starting an evaluation.
  const Step& base_for(std::uint64_t bar) const {
    return has_latest_ && latest_bar_ != bar ? latest_ : base_;
  }

 private:
  Step base_{};
  Step latest_{};
  bool has_latest_ = false;
  std::uint64_t latest_bar_ = 0;
};

}  // namespace duru

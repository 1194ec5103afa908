// The compact per-bar equity samples of a run.
#include "strategy/equity_curve.hpp"

#include <algorithm>

#include "support/float_extremes.hpp"
#include "support/huge_pages.hpp"

namespace duru {

// Appends the samples that the inline path turns away and reads samples back by index. A sample
// that cannot continue the last segment opens a new one, while its open profit is stored in either
// case.
void EquityCurve::push_slow(std::int64_t time, double base, double open_profit, double position,
                            std::uint64_t open_trade_count) {
  bool continues = !segments_.empty();
  if (continues) {
    Segment& segment = segments_.back();
    continues = same_bits(segment.base, base) && same_bits(segment.position, position) &&
                segment.open_trade_count == open_trade_count;
    if (continues) {
      const std::uint64_t step = static_cast<std::uint64_t>(time) - static_cast<std::uint64_t>(last_time_);
      // The second sample of a segment sets the step; later ones must match it.
      if (size() - segment.first == 1)
        segment.step = step;
      else
        continues = step == segment.step;
    }
  }
  if (!continues) {
    make_room_on_huge_pages(segments_);
    // size() is the new sample's own index, so the segment must be added before the open profit.
    segments_.push_back(Segment{size(), time, 0, base, position, open_trade_count});
  }
  open_profits_.push_back(open_profit);
  last_time_ = time;
}

void EquityCurve::reserve(std::size_t samples) {
  open_profits_.reserve(samples);
  advise_huge_pages(open_profits_.data(), open_profits_.capacity() * sizeof(double));
}

EquityPoint EquityCurve::operator[](std::size_t index) const {
  // Finds the first segment starting after the index; the one before it holds the sample. With
  // starts 0, 5 and 9, index 6 finds 9 and steps back to 5. The index must be below size().
  const auto after = std::upper_bound(segments_.begin(), segments_.end(), index,
                                      [](std::size_t i, const Segment& s) { return i < s.first; });
  return sample(index, *(after - 1));
}

}  // namespace duru

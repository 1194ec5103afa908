// The equity at the end of every bar of a run, held in a compact form.
//
// A backtest of a million bars keeps a million samples, and on a fresh process every megabyte they take is
// memory the system must hand over and clear, which costs more than filling it. Of a sample's five figures
// only the open profit moves on every bar while a trade is open: the equity less the open profit, the
// position and the open-trade count change only when an order fills, and the bar close times of a chart
// usually advance by one fixed step. So each bar keeps its open profit alone (8 bytes), and the other figures
// are kept once per run of bars that share them (a segment). A sample read back is rebuilt with the same
// arithmetic that made it: its equity is the segment's base plus the bar's open profit, the one addition the
// emulator's own sum ends with, so every figure is the same to the last bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "support/float_extremes.hpp"

namespace duru {

// The equity at the end of one bar.
struct EquityPoint {
  std::int64_t time = 0;  // the bar's close time in the chart timeframe, else the bar time
  double equity = 0;
  double open_profit = 0;
  double position = 0;  // signed
  std::uint64_t open_trade_count = 0;
};

class EquityCurve {
  struct Segment;

 public:
  // Appends a sample whose equity is `base + open_profit` (the base being the initial capital and every
  // profit and adjustment that is not the open trades' open profit). Inline: nearly every bar's sample
  // continues the last segment, which costs a few comparisons and one store.
  void push(std::int64_t time, double base, double open_profit, double position, std::uint64_t open_trade_count) {
    if (!push_continuing(time, base, open_profit, position, open_trade_count)) [[unlikely]]
      push_slow(time, base, open_profit, position, open_trade_count);
  }
  // push's common case alone: appends the sample when it continues the last segment into reserved room, and
  // says whether it did (nothing changes when it did not). For a caller that keeps the other cases out of
  // line, so that the common one makes no call.
  bool push_continuing(std::int64_t time, double base, double open_profit, double position,
                       std::uint64_t open_trade_count) {
    // With room reserved the append cannot grow the storage, which keeps the growth out of this path.
    if (segments_.empty() || open_profits_.size() == open_profits_.capacity()) [[unlikely]]
      return false;
    // A segment's second sample sets its step, the one before being 0: a sample that finds the step equal
    // continues the segment either way.
    const Segment& segment = segments_.back();
    if (!(same_bits(segment.base, base) && same_bits(segment.position, position) &&
          segment.open_trade_count == open_trade_count &&
          static_cast<std::uint64_t>(time) - static_cast<std::uint64_t>(last_time_) == segment.step)) [[unlikely]]
      return false;
    open_profits_.push_back(open_profit);
    last_time_ = time;
    return true;
  }
  // Room for `samples` samples; the per-bar storage is advised onto huge pages before it is first written.
  void reserve(std::size_t samples);

  std::size_t size() const { return open_profits_.size(); }
  bool empty() const { return open_profits_.empty(); }
  EquityPoint operator[](std::size_t index) const;
  EquityPoint front() const { return (*this)[0]; }
  EquityPoint back() const { return (*this)[size() - 1]; }

  // Reads the samples in order, each rebuilt from its segment without a search. Inline: the result document
  // reads every sample of a run through it, and a call per sample cost more than the reading. The index
  // where the next segment starts is kept, so a step within a segment is one comparison.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = EquityPoint;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = EquityPoint;

    EquityPoint operator*() const { return curve_->sample(index_, *segment_); }
    const_iterator& operator++() {
      if (++index_ == next_first_) {
        ++segment_;
        next_first_ = curve_->first_after(segment_);
      }
      return *this;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    friend class EquityCurve;
    const_iterator(const EquityCurve* curve, std::size_t index, const EquityCurve::Segment* segment)
        : curve_(curve), index_(index), segment_(segment), next_first_(curve->first_after(segment)) {}
    const EquityCurve* curve_;
    std::size_t index_;
    const EquityCurve::Segment* segment_;
    std::size_t next_first_;  // where the segment after segment_ starts; past every index when there is none
  };
  const_iterator begin() const { return const_iterator(this, 0, segments_.data()); }
  const_iterator end() const { return const_iterator(this, size(), segments_.data() + segments_.size()); }

 private:
  // Samples from `first` on share the base, position and count bit for bit, and their times are
  // `first_time + k * step` (in 64-bit wrap-around arithmetic, which gives back exactly the times pushed).
  struct Segment {
    std::size_t first = 0;
    std::int64_t first_time = 0;
    std::uint64_t step = 0;  // set by the segment's second sample
    double base = 0;
    double position = 0;
    std::uint64_t open_trade_count = 0;
  };

  EquityPoint sample(std::size_t index, const Segment& segment) const {
    const std::uint64_t offset = static_cast<std::uint64_t>(index - segment.first) * segment.step;
    const double open_profit = open_profits_[index];
    return EquityPoint{static_cast<std::int64_t>(static_cast<std::uint64_t>(segment.first_time) + offset),
                       segment.base + open_profit, open_profit, segment.position, segment.open_trade_count};
  }
  // The first index of the segment after `segment` (which is one of segments_, or the end), or the largest
  // index there is when it is the last.
  std::size_t first_after(const Segment* segment) const {
    const Segment* const end = segments_.data() + segments_.size();
    return segment != end && segment + 1 != end ? segment[1].first : static_cast<std::size_t>(-1);
  }
  // push for the samples that start a segment or set its step.
  void push_slow(std::int64_t time, double base, double open_profit, double position,
                 std::uint64_t open_trade_count);

  std::vector<double> open_profits_;
  std::vector<Segment> segments_;
  std::int64_t last_time_ = 0;
};

}  // namespace duru

// The per-call-site states of ta.sma and of ta.wma in version 5 scripts.
#include "builtins/ta/average_states.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace duru {

// Does the heavier work behind the moving averages: growing and cutting back stored values,
// averaging on a bar whose value is na, and running the whole incremental weighted average. The
// simple average comes here when its in-place append is refused, and set_limit then decides how
// many cheap appends follow.
void keep_last_committed(std::vector<double>& committed, std::uint64_t n) {
  committed.erase(committed.begin(), committed.end() - static_cast<std::ptrdiff_t>(n));
}

void SmaCommittedValues::push_and_trim(double x, std::size_t keep, std::size_t trim_at) {
  if (end_ == storage_.get() + capacity_) {
    const std::size_t count = size();
    const std::size_t capacity = capacity_ == 0 ? 8 : 2 * capacity_;
    std::unique_ptr<double[]> storage(new double[capacity]);
    std::copy(begin_, end_, storage.get());
    // The assignment frees the old array, so the values must be copied out before it and both
    // pointers set anew after it.
    storage_ = std::move(storage);
    capacity_ = capacity;
    begin_ = storage_.get();
    end_ = begin_ + count;
  }
  *end_++ = x;
  if (size() >= trim_at) {
    // With keep 20 and trim_at 104, the 104th value triggers the cut and the last 20 move to the
    // front.
    std::copy(end_ - keep, end_, storage_.get());
    begin_ = storage_.get();
    end_ = begin_ + keep;
  }
  set_limit(trim_at);
}

void SmaCommittedValues::set_limit(std::size_t trim_at) {
  // The end may step to where the count held reaches trim_at - 1, and no further than the storage's end.
  const std::size_t room = static_cast<std::size_t>(storage_.get() + capacity_ - end_);
  // One short of the cut, so the append that reaches trim_at comes through push_and_trim: with 20
  // held and trim_at 104, at most 83 go in place.
  const std::size_t before_cut = trim_at - 1 - size();
  limit_ = end_ + std::min(room, before_cut);
}

void sma_commit_growing(SmaWindowState& state) {
  state.committed.push_and_trim(state.pending, static_cast<std::size_t>(state.kept), state.trim_at);
}

Value sma_mean_without_current(const SmaWindowState& state) {
  const std::size_t count = state.window_count + 1;
  if (state.committed.size() < count) return Value::na();
  const double* const end = state.committed.end();
  return Value::number(sum_in_order(0.0, end - count, count) / state.divisor);
}

std::optional<Value> wma_v5_update(WmaState& s, double x, std::uint64_t n, std::uint64_t bar) {
  if (s.degraded) return std::nullopt;
  if (s.length == 0) {
    s.length = n;
    s.window.reserve(bounded_capacity(n - 1));
    if (bar != 0) s.degraded = true;
  } else if (s.length != n) {
    s.degraded = true;
  }
  // Another evaluation on the same bar skips this block and merely overwrites the pending value
  // below.
  if (s.has_pending && s.pending_bar != bar) {
    if (s.pending_bar + 1 == bar && !s.degraded) {
      double v = s.pending;
      if (std::isnan(v)) {
        // An na before any number has nothing to replace it and is stored as NaN, without raising
        // good_count.
        if (s.has_last_good) v = s.last_good;
      } else {
        if (s.good_count < s.length) ++s.good_count;
        s.has_last_good = true;
        s.last_good = v;
      }
      s.window.push_back(v);
      trim_committed(s.window, s.length - 1);
    } else {
      s.degraded = true;  // the call site was skipped on some bar
    }
  }
  if (s.degraded) {
    s.window.clear();
    s.has_pending = false;
    return std::nullopt;
  }

  s.has_pending = true;
  s.pending_bar = bar;
  s.pending = x;
  const std::uint64_t c = std::min<std::uint64_t>(s.window.size(), s.length - 1);
  if (std::isnan(x) || s.good_count + 1 < s.length || c + 1 < s.length) return Value::na();
  // The current value weighs most: length 3 with 10 and 20 kept and x = 30 gives 90 + 10 + 40 =
  // 140, divided by 1 + 2 + 3 = 6.
  double sum = x * static_cast<double>(c + 1);
  double weight = 0.0;  // counts 1, 2, 3 ... exactly
  const double* values = s.window.data() + (s.window.size() - c);
#pragma GCC unroll 4
  for (std::size_t k = 0; k < c; ++k) {
    weight += 1.0;
    sum += weight * values[k];
  }
  double result = sum / static_cast<double>(s.length * (s.length + 1) / 2);
  // Infinities of opposite sign add up to NaN, which is handed back as na.
  return std::isnan(result) ? Value::na() : Value::number(result);
}

}  // namespace duru

// The per-call-site states of ta.sma and of ta.wma in version 5 scripts, and how one evaluation moves them.
//
// Both keep a pending value: the source value of the latest evaluation with its bar index. The first
// evaluation on a later bar commits the pending value into the kept values, and every evaluation computes
// from the kept values plus its own current value. So the state advances once per bar: re-runs of a bar
// (intrabar recalculation) and loop passes over the call site replace the pending value and compute from the
// kept values as they stood when the bar began, and a bar evaluated four times gives what one evaluation with
// the last value gives.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "builtins/core/call_site_state.hpp"
#include "values/value.hpp"

namespace duru {

// How far back the evaluations of a call site may read its committed values, whatever their length (see
// SmaWindowState::reach): no further than its lengths for a literal length, everything for a state that
// keeps the whole run.
inline constexpr std::uint64_t kSmaLiteralLengthReach = 0;
inline constexpr std::uint64_t kSmaWholeRun = std::numeric_limits<std::uint64_t>::max();

// The committed values of a SmaWindowState, oldest first, in one run of storage of their own: appending one
// is a store and a step of the end, and the window of the last n is the n values before the end, summed
// straight from where they lie. The storage doubles when full; cutting back to the last `keep` moves those
// to its start. `limit` is where the end may step to without either (see SmaWindowState::trim_at), so that
// a bar's commit compares one pointer.
class SmaCommittedValues {
 public:
  SmaCommittedValues() = default;
  SmaCommittedValues(SmaCommittedValues&&) noexcept = default;
  SmaCommittedValues& operator=(SmaCommittedValues&&) noexcept = default;

  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  std::size_t capacity() const { return capacity_; }
  const double* end() const { return end_; }

  // Appends x when that needs neither more storage nor a cut; false, with nothing changed, otherwise.
  bool push_in_place(double x) {
    if (end_ == limit_) return false;
    *end_++ = x;
    return true;
  }
  // Appends x (growing the storage when it is full), then cuts back to the last `keep` values when `trim_at`
  // were reached; the limit is set for the next append.
  void push_and_trim(double x, std::size_t keep, std::size_t trim_at);
  // Sets the limit for a changed `trim_at` (never at or below the count held).
  void set_limit(std::size_t trim_at);

 private:
  std::unique_ptr<double[]> storage_;
  std::size_t capacity_ = 0;
  double* begin_ = nullptr;
  double* end_ = nullptr;
  double* limit_ = nullptr;
};

struct SmaWindowState {
  std::uint64_t pending_bar = 0;
  // The latest evaluation's value; NaN (na) is never committed, so it also stands for "nothing pending".
  double pending = std::numeric_limits<double>::quiet_NaN();
  SmaCommittedValues committed;  // the non-na values of earlier bars, oldest first; older ones than the
                                 // state keeps (see reach) are dropped now and then
  // The length of the latest evaluation (0 before the first) and what its mean takes: the count of committed
  // values summed with a number, and the divisor.
  std::uint64_t length = 0;
  std::size_t window_count = 0;
  double divisor = 1.0;
  // Whether the committed values hold window_count values: once they do they always will for this length,
  // as the state never keeps fewer than the longest length.
  bool window_full = false;
  // The length number the per-bar routine of a length given by name last read and converted to `length`,
  // so that it converts a new number only (NaN: none, as NaN equals nothing).
  double length_read = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t longest = 0;  // the longest length evaluated so far
  // How many committed values a call site whose length changes from bar to bar keeps at least: as far as the
  // history of its source reaches, since a later, longer length may read that far. The state keeps
  // max(longest, reach) of them, so a call site with a literal length keeps only its last n.
  std::uint64_t reach = kSmaWholeRun;
  // What trim_committed would do with max(longest, reach), worked out when longest grows (see
  // sma_take_length): the count of values kept, and the count at which they are cut back to it (never, for
  // counts beyond kSmaLongestTrimmed).
  std::uint64_t kept = 0;
  std::size_t trim_at = std::numeric_limits<std::size_t>::max();
};

// Where only the last n committed values can be read (the values ta.sma keeps, and the window of ta.wma),
// they are cut back to those n once they reach 2n + kSmaSlack, so a call site keeps at most that many however
// long the run (each value is moved about once); lengths beyond kSmaLongestTrimmed keep everything.
inline constexpr std::size_t kSmaSlack = 64;
inline constexpr std::uint64_t kSmaLongestTrimmed = std::uint64_t{1} << 24;

// Drops all but the last n of the committed values (n at most their count).
void keep_last_committed(std::vector<double>& committed, std::uint64_t n);

inline void trim_committed(std::vector<double>& committed, std::uint64_t n) {
  if (n > kSmaLongestTrimmed || committed.size() < 2 * n + kSmaSlack) return;
  keep_last_committed(committed, n);
}

// The sum of `start` and then each of the `count` values at `values`, in order: the additions run one after
// another, as the result's bits depend on their order. A window of up to 63 values (every usual length) is
// summed by one jump into a straight run of additions, so that its sum spends hardly an instruction besides
// its additions; a longer one first takes whole blocks of eight from its start until 63 or fewer remain.
[[gnu::always_inline]] inline double sum_in_order(double start, const double* values, std::size_t count) {
  double sum = start;
  const double* const end = values + count;
  if (count > 63) [[unlikely]] {
    for (; end - values > 63; values += 8) {
      sum += values[0];
      sum += values[1];
      sum += values[2];
      sum += values[3];
      sum += values[4];
      sum += values[5];
      sum += values[6];
      sum += values[7];
    }
    count = static_cast<std::size_t>(end - values);
  }
  // What is left is 0 to 63 values, which the jump below takes without a check of its range.
  switch (count) {
    case 63: sum += end[-63]; [[fallthrough]];
    case 62: sum += end[-62]; [[fallthrough]];
    case 61: sum += end[-61]; [[fallthrough]];
    case 60: sum += end[-60]; [[fallthrough]];
    case 59: sum += end[-59]; [[fallthrough]];
    case 58: sum += end[-58]; [[fallthrough]];
    case 57: sum += end[-57]; [[fallthrough]];
    case 56: sum += end[-56]; [[fallthrough]];
    case 55: sum += end[-55]; [[fallthrough]];
    case 54: sum += end[-54]; [[fallthrough]];
    case 53: sum += end[-53]; [[fallthrough]];
    case 52: sum += end[-52]; [[fallthrough]];
    case 51: sum += end[-51]; [[fallthrough]];
    case 50: sum += end[-50]; [[fallthrough]];
    case 49: sum += end[-49]; [[fallthrough]];
    case 48: sum += end[-48]; [[fallthrough]];
    case 47: sum += end[-47]; [[fallthrough]];
    case 46: sum += end[-46]; [[fallthrough]];
    case 45: sum += end[-45]; [[fallthrough]];
    case 44: sum += end[-44]; [[fallthrough]];
    case 43: sum += end[-43]; [[fallthrough]];
    case 42: sum += end[-42]; [[fallthrough]];
    case 41: sum += end[-41]; [[fallthrough]];
    case 40: sum += end[-40]; [[fallthrough]];
    case 39: sum += end[-39]; [[fallthrough]];
    case 38: sum += end[-38]; [[fallthrough]];
    case 37: sum += end[-37]; [[fallthrough]];
    case 36: sum += end[-36]; [[fallthrough]];
    case 35: sum += end[-35]; [[fallthrough]];
    case 34: sum += end[-34]; [[fallthrough]];
    case 33: sum += end[-33]; [[fallthrough]];
    case 32: sum += end[-32]; [[fallthrough]];
    case 31: sum += end[-31]; [[fallthrough]];
    case 30: sum += end[-30]; [[fallthrough]];
    case 29: sum += end[-29]; [[fallthrough]];
    case 28: sum += end[-28]; [[fallthrough]];
    case 27: sum += end[-27]; [[fallthrough]];
    case 26: sum += end[-26]; [[fallthrough]];
    case 25: sum += end[-25]; [[fallthrough]];
    case 24: sum += end[-24]; [[fallthrough]];
    case 23: sum += end[-23]; [[fallthrough]];
    case 22: sum += end[-22]; [[fallthrough]];
    case 21: sum += end[-21]; [[fallthrough]];
    case 20: sum += end[-20]; [[fallthrough]];
    case 19: sum += end[-19]; [[fallthrough]];
    case 18: sum += end[-18]; [[fallthrough]];
    case 17: sum += end[-17]; [[fallthrough]];
    case 16: sum += end[-16]; [[fallthrough]];
    case 15: sum += end[-15]; [[fallthrough]];
    case 14: sum += end[-14]; [[fallthrough]];
    case 13: sum += end[-13]; [[fallthrough]];
    case 12: sum += end[-12]; [[fallthrough]];
    case 11: sum += end[-11]; [[fallthrough]];
    case 10: sum += end[-10]; [[fallthrough]];
    case 9: sum += end[-9]; [[fallthrough]];
    case 8: sum += end[-8]; [[fallthrough]];
    case 7: sum += end[-7]; [[fallthrough]];
    case 6: sum += end[-6]; [[fallthrough]];
    case 5: sum += end[-5]; [[fallthrough]];
    case 4: sum += end[-4]; [[fallthrough]];
    case 3: sum += end[-3]; [[fallthrough]];
    case 2: sum += end[-2]; [[fallthrough]];
    case 1: sum += end[-1]; [[fallthrough]];
    case 0: break;
    default: __builtin_unreachable();
  }
  return sum;
}

// Takes length n >= 1 into the lengths a state has been evaluated with, before the evaluation's commit.
inline void sma_take_length(SmaWindowState& state, std::uint64_t n) {
  if (n == state.length) return;
  state.length = n;
  state.window_count = static_cast<std::size_t>(n - 1);
  state.divisor = static_cast<double>(n);
  state.window_full = false;
  state.length_read = std::numeric_limits<double>::quiet_NaN();
  if (n <= state.longest) return;
  state.longest = n;
  state.kept = std::max(n, state.reach);
  state.trim_at = state.kept > kSmaLongestTrimmed ? std::numeric_limits<std::size_t>::max()
                                                  : static_cast<std::size_t>(2 * state.kept + kSmaSlack);
  state.committed.set_limit(state.trim_at);
}

// The mean of the state's length when x, this bar's pending value, is na: the last n committed values; Na
// while there are fewer.
Value sma_mean_without_current(const SmaWindowState& state);

// The mean of the state's length with x a number: x and then the last n - 1 committed values; Na while
// there are fewer.
[[gnu::always_inline]] inline Value sma_mean_with_number(SmaWindowState& state, double x) {
  const std::size_t count = state.window_count;
  if (!state.window_full) [[unlikely]] {
    if (state.committed.size() < count) return Value::na();
    state.window_full = true;
  }
  return Value::number(sum_in_order(x, state.committed.end() - count, count) / state.divisor);
}

// The mean sma_step gives once the state holds this bar's value as pending: the last n - 1 committed values
// and x, or the last n committed values when x is na (NaN); Na while there are fewer. The state has taken
// n (sma_take_length).
inline Value sma_window_mean(SmaWindowState& state, double x) {
  if (std::isnan(x)) return sma_mean_without_current(state);
  return sma_mean_with_number(state, x);
}

// The first evaluation of a call site on a later bar commits the pending value (when it is a number) into the
// committed values. True when that is done, or there is nothing to commit; false, with nothing changed, when
// the commit would grow the committed values' storage or has to cut them back (see sma_commit_growing). The
// per-bar routines of ta.sma hand those few bars to a function of their own, so that their usual step keeps
// nothing but its own few values in registers.
inline bool sma_commit_in_place(SmaWindowState& state, std::uint64_t bar) {
  if (state.pending_bar == bar || std::isnan(state.pending)) return true;
  return state.committed.push_in_place(state.pending);
}

// The commit sma_commit_in_place leaves: the pending value appended, and the committed values cut back to
// the count the state keeps once they reach the size of the cut.
void sma_commit_growing(SmaWindowState& state);

// The evaluation once the pending value of an earlier bar is committed: x becomes this bar's pending value.
[[gnu::always_inline]] inline Value sma_take_value(SmaWindowState& state, double x, std::uint64_t bar) {
  state.pending_bar = bar;
  state.pending = x;
  return sma_window_mean(state, x);
}

// The evaluation of sma_update for a length the state has already taken (sma_take_length), as the per-bar
// routine of a literal length has on every bar after the first.
inline Value sma_step(SmaWindowState& state, double x, std::uint64_t bar) {
  if (!sma_commit_in_place(state, bar)) sma_commit_growing(state);
  return sma_take_value(state, x, bar);
}

// ta.sma of x (NaN for na) with length n >= 1 on bar `bar`: the mean of the last n non-na values, x
// included when it is a number; Na until enough values were seen. On a bar whose x is na the result is the
// mean of the last n committed values. Inline, as the per-bar routine of ta.sma is little more than this.
inline Value sma_update(SmaWindowState& state, double x, std::uint64_t n, std::uint64_t bar) {
  sma_take_length(state, n);
  return sma_step(state, x, bar);
}

// ta.wma kept incrementally for version 5 scripts: an na value inside the window is replaced by the last
// non-na value before it. The state serves only a call site evaluated on every bar from bar 0 with one
// length; anything else (a skipped bar, another length, a first evaluation after bar 0) marks it degraded for
// good, and the caller then computes from the source's history instead.
struct WmaState {
  bool has_last_good = false;
  double last_good = 0.0;
  bool has_pending = false;
  std::uint64_t pending_bar = 0;
  double pending = 0.0;
  std::vector<double> window;    // the committed values, oldest first; the window proper is the last
                                 // length - 1 of them, and older ones are dropped now and then
  std::uint64_t length = 0;      // the first evaluation's length; 0 before it
  std::uint64_t good_count = 0;  // non-na values committed, capped at length
  bool degraded = false;
};

// One evaluation of x (NaN for na) with length n >= 1 on bar `bar`: the average (Number or Na), or nothing
// when the state is (or has just become) degraded and the caller must take the general path.
std::optional<Value> wma_v5_update(WmaState& state, double x, std::uint64_t n, std::uint64_t bar);

}  // namespace duru

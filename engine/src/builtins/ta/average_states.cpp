// The per-call-site states of ta.sma and of ta.wma in version 5 scripts.
#include "builtins/ta/average_states.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace duru {

namespace {

// Where only the last n committed values can be read (the values ta.sma keeps, and the window of ta.wma),
// they are cut back to those n once they reach 2n + kSmaSlack, so a call site keeps at most that many however
// long the run (each value is moved about once); lengths beyond kSmaLongestTrimmed keep everything.
constexpr std::size_t kSmaSlack = 64;
constexpr std::uint64_t kSmaLongestTrimmed = std::uint64_t{1} << 24;

void trim_committed(std::vector<double>& committed, std::uint64_t n) {
  if (n > kSmaLongestTrimmed || committed.size() < 2 * n + kSmaSlack) return;
  committed.erase(committed.begin(), committed.end() - static_cast<std::ptrdiff_t>(n));
}

// The sum of `start` and then each of the `count` values at `values`, in order: the additions run one after
// another, as the result's bits depend on their order; unrolled only to spend fewer instructions on the loop.
double sum_in_order(double start, const double* values, std::size_t count) {
  double sum = start;
#pragma GCC unroll 4
  for (std::size_t k = 0; k < count; ++k) sum += values[k];
  return sum;
}

}  // namespace

Value sma_update(SmaWindowState& state, double x, std::uint64_t n, std::uint64_t bar) {
  state.longest = std::max(state.longest, n);
  if (state.has_pending && state.pending_bar != bar && !std::isnan(state.pending)) {
    state.committed.push_back(state.pending);
    trim_committed(state.committed, std::max(state.longest, state.reach));
  }
  state.has_pending = true;
  state.pending_bar = bar;
  state.pending = x;

  const bool x_is_na = std::isnan(x);
  const std::uint64_t needed = x_is_na ? n : n - 1;
  if (state.committed.size() < needed) return Value::na();
  const std::size_t count = static_cast<std::size_t>(needed);
  const double sum =
      sum_in_order(x_is_na ? 0.0 : x, state.committed.data() + state.committed.size() - count, count);
  return Value::number(sum / static_cast<double>(n));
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
  if (s.has_pending && s.pending_bar != bar) {
    if (s.pending_bar + 1 == bar && !s.degraded) {
      double v = s.pending;
      if (std::isnan(v)) {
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
  double sum = x * static_cast<double>(c + 1);
  double weight = 0.0;  // counts 1, 2, 3 ... exactly
  const double* values = s.window.data() + (s.window.size() - c);
#pragma GCC unroll 4
  for (std::size_t k = 0; k < c; ++k) {
    weight += 1.0;
    sum += weight * values[k];
  }
  double result = sum / static_cast<double>(s.length * (s.length + 1) / 2);
  return std::isnan(result) ? Value::na() : Value::number(result);
}

}  // namespace duru

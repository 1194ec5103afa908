// The states of ta.sma and version 5 ta.wma driven directly, one evaluation per bar or several (re-runs).
#include "builtins/ta/average_states.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/number_text.hpp"

namespace duru {
namespace {

const double na = std::nan("");

std::string text(const Value& v) {
  return v.is_na() ? "na" : format_number(v.as_number());
}

// Bar i evaluates every value of runs[i] in turn (a re-run per extra value) and reports the last result.
template <class State, class Step>
std::string drive(const std::vector<std::vector<double>>& runs, std::uint64_t n, Step step) {
  State state;
  std::string out;
  for (std::size_t bar = 0; bar < runs.size(); ++bar) {
    std::string last;
    for (double x : runs[bar]) last = step(state, x, n, bar);
    out += (bar ? " " : "") + last;
  }
  return out;
}

std::string sma(const std::vector<std::vector<double>>& runs, std::uint64_t n) {
  return drive<SmaWindowState>(runs, n,
                               [](SmaWindowState& s, double x, std::uint64_t len, std::uint64_t bar) {
                                 return text(sma_update(s, x, len, bar));
                               });
}

std::string wma(const std::vector<std::vector<double>>& runs, std::uint64_t n) {
  return drive<WmaState>(runs, n, [](WmaState& s, double x, std::uint64_t len, std::uint64_t bar) {
    auto r = wma_v5_update(s, x, len, bar);
    return r ? text(*r) : std::string("general");
  });
}

// The sum of a window adds its values one by one in order, whatever its length: values whose sums differ
// with the order of the additions show any other order (1e16 + 1 + 1 is 1e16, while 1 + 1 + 1e16 is not).
TEST(AverageStates, SumInOrderAddsInOrderForEveryLength) {
  std::vector<double> values;
  for (std::size_t k = 0; k < 150; ++k) values.push_back(k % 3 == 0 ? 1e16 : k % 3 == 1 ? 1.0 : -1e16 + 3.0);
  for (std::size_t count = 0; count <= values.size(); ++count)
    for (std::size_t from : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
      if (from + count > values.size()) continue;
      double expected = 0.5;
      for (std::size_t k = 0; k < count; ++k) expected += values[from + k];
      EXPECT_EQ(sum_in_order(0.5, values.data() + from, count), expected) << count << " from " << from;
    }
}

TEST(AverageStates, SmaSkipsNaValues) {
  EXPECT_EQ(sma({{1}, {2}, {3}, {na}, {5}}, 3), "na na 2.0 2.0 3.3333333333333335");
  EXPECT_EQ(sma({{na}, {na}, {4}, {na}, {6}}, 2), "na na na na 5.0");
  EXPECT_EQ(sma({{7}}, 1), "7.0");
}

TEST(AverageStates, WmaCarriesTheLastGoodValueInVersion5) {
  EXPECT_EQ(wma({{1}, {2}, {3}}, 3), "na na 2.3333333333333335");
  EXPECT_EQ(wma({{1}, {2}, {3}, {na}, {5}}, 3), "na na 2.3333333333333335 na 4.0");
  EXPECT_EQ(wma({{na}, {1}, {2}, {3}}, 2), "na na 1.6666666666666667 2.6666666666666665");
  EXPECT_EQ(wma({{4}}, 1), "4.0");
}

// A bar evaluated several times (intrabar re-runs, loop passes) gives what one evaluation of its last value
// gives, on that bar and on every later one.
TEST(AverageStates, ReRunsOfABarDoNotAdvanceTheState) {
  const std::vector<std::vector<double>> reruns = {{9, 1}, {2}, {-5, 100, na, 3}, {na, 7, 4}, {na}, {0, 6}};
  const std::vector<std::vector<double>> once = {{1}, {2}, {3}, {4}, {na}, {6}};
  EXPECT_EQ(sma(reruns, 3), sma(once, 3));
  EXPECT_EQ(sma(once, 3), "na na 2.0 3.0 3.0 4.333333333333333");
  EXPECT_EQ(wma(reruns, 3), wma(once, 3));
  EXPECT_EQ(wma(once, 3), "na na 2.3333333333333335 3.3333333333333335 na 5.0");
}

TEST(AverageStates, SmaCommitsAcrossSkippedBars) {
  SmaWindowState s;
  EXPECT_TRUE(sma_update(s, 1, 2, 0).is_na());
  EXPECT_EQ(sma_update(s, 3, 2, 7).as_number(), 2.0);  // bars 1 to 6 never reached the call site
  EXPECT_EQ(sma_update(s, 5, 2, 9).as_number(), 4.0);
  // A longer length on a later bar reaches further back: nothing was trimmed.
  EXPECT_EQ(sma_update(s, 8, 4, 10).as_number(), 17.0 / 4);
}

// A state that keeps a bounded tail of the committed values gives the same bits as one that keeps them all,
// na values and re-runs included: with a literal length the tail is the last n values, with a length that
// changes from bar to bar it is as many as the longest length so far or the reach, whichever is more.
TEST(AverageStates, SmaKeepsABoundedTail) {
  struct Case {
    std::uint64_t reach;
    std::uint64_t (*length)(std::uint64_t bar);
    std::size_t most_kept;
  };
  const Case cases[] = {
      {kSmaLiteralLengthReach, [](std::uint64_t) -> std::uint64_t { return 1; }, 2 * 1 + 64},
      {kSmaLiteralLengthReach, [](std::uint64_t) -> std::uint64_t { return 3; }, 2 * 3 + 64},
      {kSmaLiteralLengthReach, [](std::uint64_t) -> std::uint64_t { return 50; }, 2 * 50 + 64},
      {20, [](std::uint64_t bar) -> std::uint64_t { return bar % 5 + 2; }, 2 * 20 + 64},
      // Once a length of 90 was used, the state keeps enough for it whatever the reach.
      {20, [](std::uint64_t bar) -> std::uint64_t { return bar < 10 || bar % 300 == 0 ? 90 : bar % 5 + 2; },
       2 * 90 + 64},
      {500, [](std::uint64_t bar) -> std::uint64_t { return bar % 400 + 1; }, 2 * 500 + 64},
  };
  for (const Case& c : cases) {
    SmaWindowState all, tail;
    tail.reach = c.reach;
    std::size_t most = 0;
    for (std::uint64_t bar = 0; bar < 3000; ++bar) {
      const double x = bar % 7 == 3 ? na : std::sin(static_cast<double>(bar)) * 100;
      const std::uint64_t n = c.length(bar);
      for (double run : {x + 1, x}) {
        const Value a = sma_update(all, run, n, bar);
        const Value b = sma_update(tail, run, n, bar);
        ASSERT_EQ(text(a), text(b)) << "reach " << c.reach << " n " << n << " bar " << bar;
      }
      most = std::max(most, tail.committed.size());
    }
    EXPECT_GT(all.committed.size(), 2500u);
    EXPECT_LE(most, c.most_kept) << c.reach;
  }
}

// Every evaluation gives the bits of the mean worked out from scratch: x (when a number) and then the last
// committed values oldest first, over a run long enough that the committed values' storage grows and is cut
// back many times, so the commits that grow or cut it (taken out of line) and the plain ones both serve.
TEST(AverageStates, SmaMatchesAMeanWorkedOutFromScratch) {
  for (const std::uint64_t n : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{14}, std::uint64_t{50}}) {
    SmaWindowState state;
    state.reach = kSmaLiteralLengthReach;
    std::vector<double> seen;  // every committed value, oldest first
    std::size_t cuts = 0, growths = 0;
    for (std::uint64_t bar = 0; bar < 2000; ++bar) {
      if (bar % 11 == 5) continue;  // a bar that never reaches the call site
      const double x = bar % 7 == 3 ? na : std::sin(static_cast<double>(bar)) * 1e3 + (bar % 3 ? 1e12 : 0);
      const std::size_t size_before = state.committed.size(), capacity_before = state.committed.capacity();
      for (double run : {x * 2, x}) {
        const std::size_t needed = std::isnan(run) ? n : n - 1;
        std::string expected = "na";
        if (seen.size() >= needed) {
          double sum = std::isnan(run) ? 0.0 : run;
          for (std::size_t k = seen.size() - needed; k < seen.size(); ++k) sum += seen[k];
          expected = format_number(sum / static_cast<double>(n));
        }
        ASSERT_EQ(text(sma_update(state, run, n, bar)), expected) << "n " << n << " bar " << bar;
      }
      cuts += state.committed.size() < size_before;
      growths += state.committed.capacity() > capacity_before;
      if (!std::isnan(x)) seen.push_back(x);
    }
    EXPECT_GT(cuts, 5u) << n;
    EXPECT_GT(growths, 2u) << n;
  }
}

TEST(AverageStates, WmaDegradesForGood) {
  // A first evaluation after bar 0.
  WmaState late;
  EXPECT_FALSE(wma_v5_update(late, 1, 2, 3).has_value());
  EXPECT_FALSE(wma_v5_update(late, 1, 2, 4).has_value());
  // A change of length.
  WmaState relength;
  EXPECT_TRUE(wma_v5_update(relength, 1, 2, 0).has_value());
  EXPECT_FALSE(wma_v5_update(relength, 2, 3, 1).has_value());
  EXPECT_FALSE(wma_v5_update(relength, 3, 2, 2).has_value());
  // A skipped bar.
  WmaState gap;
  EXPECT_TRUE(wma_v5_update(gap, 1, 2, 0).has_value());
  EXPECT_TRUE(wma_v5_update(gap, 2, 2, 1).has_value());
  EXPECT_FALSE(wma_v5_update(gap, 3, 2, 3).has_value());
  EXPECT_TRUE(gap.window.empty());
  EXPECT_FALSE(wma_v5_update(gap, 4, 2, 4).has_value());
}

TEST(AverageStates, HugeLengthsReserveLittle) {
  WmaState s;
  EXPECT_TRUE(wma_v5_update(s, 1, 1000000000000000ULL, 0)->is_na());
  EXPECT_LE(s.window.capacity(), kMaxReservedCapacity);
  EXPECT_TRUE(wma_v5_update(s, 1, 1000000000000000ULL, 1)->is_na());
}

}  // namespace
}  // namespace duru

// Margin calls, the close at the daily filled-order limit and the margin walk along a bar's path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "strategy/equity_trackers.hpp"
#include "strategy/forced_closes.hpp"
#include "strategy/intrabar_path.hpp"
#include "strategy/open_pass.hpp"
#include "strategy/position_fills.hpp"
#include "strategy_fixtures.hpp"
#include "support/float_extremes.hpp"

namespace duru {
namespace {

using testing::candle;
using testing::make_state;
using testing::open_trade;
constexpr auto kLong = TradeDirection::Long;

StrategyDeclaration margined(double initial_capital, double margin_long) {
  StrategyDeclaration d;
  d.initial_capital = initial_capital;
  d.margin_long = margin_long;
  return d;
}

// The steps the margin walk stands for: at every corner after `start` and before the target, the marks and
// excursions at the corner's price, then a margin call there. Returns the cursor the walk should leave.
std::uint64_t step_corners(StrategyState& s, const Candle& bar, const std::optional<FillPoint>& target,
                           const std::optional<PathSection>& section, std::uint64_t start) {
  std::uint64_t cursor = start;
  for (std::uint64_t i = start + 1; i <= 4; ++i) {
    const std::uint64_t segment = i == 1 ? 0 : i - 2;
    const double fraction = i == 1 ? 0.0 : 1.0;
    if (target && (segment != target->segment ? segment > target->segment : fraction >= target->fraction))
      break;
    const PathPoint p = intrabar_path_point(bar, segment, fraction, section);
    update_equity_extremes(s, p.price, p.price, p.position, true);
    margin_call(s, p.price);
    cursor = i;
  }
  return cursor;
}

// The path position, the equity marks and the fill counter, bit for bit.
void expect_same_marks(const StrategyState& got, const StrategyState& expected) {
  EXPECT_TRUE(same_bits(got.path_point, expected.path_point));
  EXPECT_TRUE(same_bits(got.equity_peak, expected.equity_peak));
  EXPECT_TRUE(same_bits(got.max_drawdown, expected.max_drawdown));
  EXPECT_TRUE(same_bits(got.closed_equity_low, expected.closed_equity_low));
  EXPECT_TRUE(same_bits(got.max_runup, expected.max_runup));
  EXPECT_EQ(got.fill_counter, expected.fill_counter);
}

// expect_same_marks, and the trades closed and left open with their excursions, bit for bit.
void expect_same_walk(const StrategyState& got, const StrategyState& expected) {
  expect_same_marks(got, expected);
  ASSERT_EQ(got.closed_trades.size(), expected.closed_trades.size());
  for (std::size_t k = 0; k < got.closed_trades.size(); ++k) {
    EXPECT_EQ(got.closed_trades[k].size, expected.closed_trades[k].size);
    EXPECT_TRUE(same_bits(got.closed_trades[k].exit_price, expected.closed_trades[k].exit_price));
  }
  ASSERT_EQ(got.open_trades.size(), expected.open_trades.size());
  for (std::size_t k = 0; k < got.open_trades.size(); ++k) {
    const OpenTrade& a = got.open_trades[k];
    const OpenTrade& b = expected.open_trades[k];
    EXPECT_EQ(a.qty, b.qty);
    ASSERT_EQ(a.excursion.has_value(), b.excursion.has_value());
    if (a.excursion) {
      EXPECT_TRUE(same_bits(a.excursion->best_unit_profit, b.excursion->best_unit_profit));
      EXPECT_TRUE(same_bits(a.excursion->worst_unit_profit, b.excursion->worst_unit_profit));
    }
  }
}

TEST(ForcedClosesTest, MarginCallAtTheLowCornerLiquidatesFourTimesTheShortfall) {
  StrategyState s = make_state(margined(1000, 5), 5);
  s.symbol.mintick = 0.01;
  s.symbol.mincontract = 1;
  s.bar_index = 1;
  ASSERT_TRUE(fill_strategy_entry(s, 100, "L", kLong, 100, ++s.fill_counter, 0, std::nullopt,
                                  MarginCheck::NotTested, std::nullopt, true));
  s.bar_index = 2;  // flat at 100: nothing happens
  std::uint64_t cursor = 0;
  margin_check_along_path(s, candle(100, 100, 100, 100), cursor, std::nullopt, std::nullopt);
  EXPECT_EQ(cursor, 4u);
  EXPECT_TRUE(s.closed_trades.empty());
  s.bar_index = 3;
  cursor = 0;
  margin_check_along_path(s, candle(99, 99.5, 94, 96), cursor, std::nullopt, std::nullopt);
  ASSERT_EQ(s.closed_trades.size(), 1u);
  const ClosedTrade& c = s.closed_trades[0];
  EXPECT_EQ(c.size, 56);
  EXPECT_EQ(c.exit_price, 94);
  EXPECT_EQ(c.exit_id, std::optional<std::string>("Close position order"));
  EXPECT_EQ(c.exit_comment, std::optional<std::string>("Margin call"));
  EXPECT_EQ(c.profit, -336);
  ASSERT_EQ(s.open_trades.size(), 1u);
  EXPECT_EQ(s.open_trades[0].qty, 44);
  EXPECT_EQ(s.position_size, 44);
  EXPECT_EQ(s.open_trades_copy.size(), 1u);
}

TEST(ForcedClosesTest, LiquidatedQuantity) {
  struct Case {
    double position, price, initial_capital, liquidated;
  };
  // Margin 100 %, entry at 100: equity at the price x is capital + (x - 100) q; the covering quantity is
  // (q x - equity) / x floored.
  const Case cases[] = {
      {5, 100, 499.5, 1},     // covering 0.005 floors to 0: 1 of 5
      {0.3, 100, 29.9, 0.3},  // floors to 0 on 0.3: all of it
      {5, 100, 300, 5},       // covering 2: 8 capped at 5
      {10, 100, 800, 8},      // covering 2 on 10: 8
  };
  for (const Case& c : cases) {
    StrategyState s = make_state(margined(c.initial_capital, 100));
    s.open_trades = {open_trade(kLong, c.position, 100)};
    margin_call(s, c.price);
    double closed = 0;
    for (const ClosedTrade& t : s.closed_trades) closed += t.size;
    EXPECT_DOUBLE_EQ(closed, c.liquidated) << c.position << " at capital " << c.initial_capital;
    EXPECT_EQ(s.fill_counter, 1u);
  }
  // Oldest first, whatever the entry ids; nothing without a margin percent.
  StrategyState s = make_state(margined(150, 100));
  s.open_trades = {open_trade(kLong, 1, 100, "B", 1), open_trade(kLong, 1, 100, "A", 2)};
  margin_call(s, 100);
  ASSERT_EQ(s.closed_trades.size(), 1u);
  EXPECT_EQ(s.closed_trades[0].entry_id, "B");
  StrategyState free = make_state(margined(1, 0));
  free.open_trades = {open_trade(kLong, 10, 100)};
  margin_call(free, 50);
  EXPECT_TRUE(free.closed_trades.empty());
}

TEST(ForcedClosesTest, MarginWalkStopsBeforeItsTarget) {
  struct Case {
    FillPoint target;
    std::uint64_t cursor;
  };
  const Case cases[] = {
      {FillPoint{1, 0.25, 0, FillTrigger::Limit}, 2},  // corners 1 and 2 are before it
      {FillPoint{0, 0.0, 0, FillTrigger::Market}, 0},  // a fill at the open: no corner
      {FillPoint{2, 1.0, 0, FillTrigger::Limit}, 3},
  };
  for (const Case& c : cases) {
    StrategyState s = make_state();
    std::uint64_t cursor = 0;
    margin_check_along_path(s, candle(100, 110, 90, 105), cursor, c.target, std::nullopt);
    EXPECT_EQ(cursor, c.cursor);
  }
}

// Without open trades the walk moves the marks as visiting every corner up to its target would have.
TEST(ForcedClosesTest, FlatWalkLeavesTheMarksOfEveryCornerVisited) {
  struct Case {
    std::optional<FillPoint> target;
    std::optional<PathSection> section;
    std::uint64_t start;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 0},
      {std::nullopt, PathSection{0.5, 2.0}, 0},
      {FillPoint{1, 0.25, 0, FillTrigger::Limit}, std::nullopt, 0},
      {FillPoint{2, 1.0, 0, FillTrigger::Limit}, PathSection{0.0, 1.0}, 1},
      {std::nullopt, std::nullopt, 3},
  };
  const Candle bar = candle(100, 110, 90, 105);
  for (const Case& c : cases) {
    StrategyState walked = make_state();
    walked.closed_profits = {-40.0, 15.5};
    walked.equity_peak = 10020;
    walked.closed_equity_low = 9990;
    walked.path_point = -1;
    StrategyState expected = walked;
    std::uint64_t cursor = c.start;
    margin_check_along_path(walked, bar, cursor, c.target, c.section);
    EXPECT_EQ(cursor, step_corners(expected, bar, c.target, c.section, c.start));
    EXPECT_EQ(walked.path_point, expected.path_point);
    EXPECT_EQ(walked.equity_peak, expected.equity_peak);
    EXPECT_EQ(walked.max_drawdown, expected.max_drawdown);
    EXPECT_EQ(walked.closed_equity_low, expected.closed_equity_low);
    EXPECT_EQ(walked.max_runup, expected.max_runup);
  }
}

// The open pass with nothing pending is the walk along the bar's path; on a flat bar it moves the marks once,
// at the close, as visiting every corner would. Flat bars of every kind, then the cases that must take the
// general pass: trades open (a margin call fills part way along) and an order pending on a flat bar.
TEST(ForcedClosesTest, OpenPassWithNothingPendingIsTheWalkToTheClose) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Candle bar;
    std::optional<PathSection> section;
    bool close_pass = false;
    std::vector<OpenTrade> trades = {};
    bool pending = false;
  };
  const Case cases[] = {
      {"flat", candle(100, 110, 90, 105), {}},
      {"flat, low first", candle(100, 101, 60, 140), {}},
      {"flat within a section", candle(100, 110, 90, 105), PathSection{0.5, 2.0}},
      {"flat, open equals close in a section", candle(100, 110, 90, 100), PathSection{1.0, 3.0}},
      {"flat in the close pass", candle(100, 110, 90, 105), {}, true},
      {"flat, NaN close", candle(100, 110, 90, nan), {}},
      {"flat, close at 0", candle(1, 2, 0, 0), {}},
      {"trades open, called at the low", candle(100, 101, 80, 95), {}, false, {open_trade(kLong, 90, 100)}},
      {"order pending on a flat bar", candle(100, 110, 90, 105), {}, false, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrategyState passed = make_state(margined(1000, 100), 5);
    passed.symbol.mintick = 0.01;
    passed.symbol.mincontract = 1;
    passed.closed_profits = {-40.0, 15.5};
    passed.equity_peak = 1010;
    passed.closed_equity_low = 990;
    passed.path_point = -1;
    passed.close_pass = c.close_pass;
    passed.open_trades = c.trades;
    if (c.pending) {
      StrategyOrder entry = testing::entry_order(kLong);
      entry.action = StrategyOrderAction::entry(kLong, "L", OrderQty::Fixed(2));
      passed.pending_orders = {entry};
    }
    StrategyState expected = passed;
    apply_pending_orders(passed, c.bar, true, c.section, false);
    if (c.pending) {
      fill_pending_orders(expected, c.bar, true, c.section, false);
      EXPECT_EQ(passed.open_trades.size(), 1u);
    } else {
      step_corners(expected, c.bar, std::nullopt, c.section, 0);
    }
    expect_same_marks(passed, expected);
    EXPECT_EQ(passed.open_trades.size(), expected.open_trades.size());
    EXPECT_EQ(passed.closed_trades.size(), expected.closed_trades.size());
    EXPECT_EQ(passed.pending_orders.size(), expected.pending_orders.size());
  }
}

// With trades open the walk visits every corner up to its target as the general steps would: the marks and
// excursions at the corner's price, then a margin call there. Cases where a margin call fills part way along
// (so the later corners see the smaller position) and where no margin percent applies to the position's side;
// the walk looks the path, the excursions' tick, the bar index and the FX rate up once and enters its
// unrolled corners at the cursor, so also prices half a tick off, a tick without a decimal form, the symbol
// without a tick, a tick that does not snap, a call that closes every trade, an FX rate other than 1 (with a
// call), walks resumed after each corner, and corners that are not finite where no margin call can fill (the
// whole-bar shortcut's excursions). Every whole bar from the open is also walked as a held bar is.
TEST(ForcedClosesTest, OpenTradeWalkMatchesTheStepsAtEveryCorner) {
  constexpr auto kShort = TradeDirection::Short;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double margin_long, margin_short;
    std::vector<OpenTrade> trades;
    Candle bar;
    std::optional<FillPoint> target;
    std::optional<PathSection> section;
    std::uint64_t start;
    std::optional<double> mintick = 0.01;
    double fx_rate = 1;
  };
  OpenTrade entered_here = open_trade(kLong, 3, 100, "N", 3);
  entered_here.entry_bar_index = 7;
  entered_here.entry_path_point = 1.0;  // seen only from the second segment on
  OpenTrade with_commission = open_trade(kLong, 5, 100, "C", 2);
  with_commission.entry_commission = 12.5;
  with_commission.realized_adjustment = -1.25;
  with_commission.qty = 4;  // a part of the basis already closed
  const Case cases[] = {
      {"long, no margin", 0, 0, {open_trade(kLong, 10, 100)}, candle(100, 110, 90, 105), {}, {}, 0},
      {"short, no margin", 0, 0, {open_trade(kShort, 10, 100)}, candle(100, 110, 90, 105), {}, {}, 0},
      {"long called at the low", 100, 0, {open_trade(kLong, 90, 100)}, candle(100, 101, 80, 95), {}, {}, 0},
      {"short called at the high", 0, 100, {open_trade(kShort, 90, 100)}, candle(100, 125, 99, 110), {}, {}, 0},
      {"short, only the long side margined", 100, 0, {open_trade(kShort, 90, 100)}, candle(100, 125, 99, 110),
       {}, {}, 0},
      {"pyramid with commission", 50, 50, {open_trade(kLong, 60, 100, "A", 1), with_commission},
       candle(100, 104, 70, 72), {}, {}, 0},
      {"entered on this bar", 100, 100, {open_trade(kLong, 2, 100), entered_here}, candle(100, 120, 95, 99), {},
       {}, 0},
      {"NaN extreme", 100, 100, {open_trade(kLong, 90, 100)}, candle(100, nan, 80, 95), {}, {}, 0},
      {"NaN close", 0, 0, {open_trade(kShort, 4, 100)}, candle(100, 110, 90, nan), {}, {}, 0},
      {"NaN open, no margin", 0, 0, {open_trade(kLong, 4, 100)}, candle(nan, 110, 90, 105), {}, {}, 0},
      {"NaN extreme, no margin", 0, 0, {open_trade(kLong, 9, 100)}, candle(100, 101, nan, 95), {}, {}, 0},
      {"infinite high, no margin", 0, 0, {open_trade(kShort, 4, 100), open_trade(kLong, 1, 90, "B", 2)},
       candle(100, inf, 90, 105), {}, {}, 0},
      {"negative price", 100, 100, {open_trade(kLong, 9, 100)}, candle(100, 101, -5, 50), {}, {}, 0},
      {"up to a target", 100, 0, {open_trade(kLong, 90, 100)}, candle(100, 101, 80, 95),
       FillPoint{2, 0.5, 0, FillTrigger::Limit}, {}, 0},
      {"within a section, resumed", 100, 0, {open_trade(kLong, 90, 100)}, candle(100, 101, 80, 95), {},
       PathSection{1.0, 2.0}, 1},
      {"half ticks", 0, 0, {open_trade(kLong, 3, 100.01), open_trade(kShort, 2, 99.99, "S", 2)},
       candle(100.005, 100.015, 99.985, 100.025), {}, {}, 0},
      {"negative half ticks", 0, 0, {open_trade(kShort, 3, -0.01)}, candle(-0.005, 0.005, -0.025, -0.015), {}, {},
       0},
      {"tick without a decimal form", 0, 0, {open_trade(kLong, 3, 100)}, candle(100.2, 101.1, 99.4, 100.6), {}, {},
       0, 1.0 / 3},
      {"symbol without a tick", 0, 0, {open_trade(kLong, 3, 100)}, candle(100.004, 100.006, 99.995, 100.5), {}, {},
       0, std::nullopt},
      {"zero tick", 0, 0, {open_trade(kLong, 3, 100)}, candle(100.004, 100.006, 99.995, 100.5), {}, {}, 0, 0.0},
      {"NaN tick", 0, 0, {open_trade(kShort, 3, 100)}, candle(100.004, 100.006, 99.995, 100.5), {}, {}, 0, nan},
      {"huge prices", 0, 0, {open_trade(kLong, 1, 1e300)}, candle(1e300, 1.7e308, 1e-300, 5e307), {}, {}, 0},
      {"called out of every trade at the low", 100, 0, {open_trade(kLong, 90, 100), open_trade(kLong, 5, 100, "B", 2)},
       candle(100, 101, 60, 140), {}, {}, 0},
      {"resumed after the second corner", 100, 0, {open_trade(kLong, 90, 100)}, candle(100, 101, 80, 95), {}, {},
       2},
      {"resumed before the close", 0, 100, {open_trade(kShort, 90, 100)}, candle(100, 125, 99, 130), {}, {}, 3},
      {"FX rate, entered on this bar", 0, 0, {open_trade(kShort, 3, 100), entered_here},
       candle(100, 120.004, 95, 99.996), {}, {}, 0, 0.01, 1.37},
      {"FX rate, called at the low", 100, 0, {open_trade(kLong, 90, 100)}, candle(100, 101, 80, 95), {}, {}, 0,
       0.01, 0.8},
  };
  std::size_t called = 0;   // cases in which a margin call filled
  std::size_t emptied = 0;  // of them, cases left without open trades
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrategyDeclaration d;
    d.initial_capital = 1000;
    d.margin_long = c.margin_long;
    d.margin_short = c.margin_short;
    StrategyState walked = make_state(d, 5);
    walked.symbol.mintick = c.mintick;
    walked.symbol.mincontract = 1;
    walked.bar_index = 7;
    walked.bar_fx_rate = c.fx_rate;
    walked.open_trades = c.trades;
    walked.closed_profits = {-40.0, 15.5};
    walked.equity_peak = 1010;
    walked.closed_equity_low = 990;
    StrategyState expected = walked;

    // A whole bar from its open is also the walk of a bar held with nothing pending.
    const bool whole = c.start == 0 && !c.target && !c.section;
    StrategyState held = walked;
    std::uint64_t cursor = c.start;
    margin_check_along_path(walked, c.bar, cursor, c.target, c.section);
    EXPECT_EQ(cursor, step_corners(expected, c.bar, c.target, c.section, c.start));
    expect_same_walk(walked, expected);
    if (whole) {
      EXPECT_EQ(walk_whole_bar(held, c.bar), expected.fill_counter != 0);  // true when a margin call filled
      expect_same_walk(held, expected);
    }
    if (expected.fill_counter != 0) ++called;
    if (expected.fill_counter != 0 && expected.open_trades.empty()) ++emptied;
  }
  EXPECT_GE(called, 7u);
  EXPECT_GE(emptied, 1u);
}

// A whole bar that no margin call can interrupt, every trade opened before it: the walk takes the excursions
// from the extreme corners only and moves the marks from one pass over the trades. Against the corner steps
// over a grid of bars whose four corners come in every order and at every distance from the entries: on an
// entry, under half a tick off it (a unit profit of 0 after the snap), a few ticks off, at 0 and -0, far out;
// with excursions already widened (zeros of both signs among them), long, short and both held at once; FX
// rates of 1, one that turns the profits' sign and one under which they underflow to zeros; a tick with and
// without a decimal form; in and out of the close pass and of a section. Outside a section the bar is also
// walked as a held bar is.
TEST(ForcedClosesTest, WholeBarWalkMatchesTheStepsOverAGridOfBars) {
  constexpr auto kShort = TradeDirection::Short;
  const double prices[] = {100, 99.996, 99.9, 0.0, -0.0, 1e17};
  OpenTrade widened_long = open_trade(kLong, 2, 100);
  widened_long.excursion = TradeExcursion{-0.0, -0.0};
  OpenTrade widened_short = open_trade(kShort, 3, 100.01, "S", 2);
  widened_short.excursion = TradeExcursion{0.0, -0.0};
  OpenTrade at_zero = open_trade(kLong, 1, 0.0, "Z", 3);
  at_zero.excursion = TradeExcursion{0.02, -5};
  const std::vector<OpenTrade> holdings[] = {
      {open_trade(kLong, 10, 100)},
      {open_trade(kShort, 10, 100)},
      {widened_long, widened_short},
      {at_zero, open_trade(kShort, 1, -0.0, "N", 4)},
  };
  const double fx_rates[] = {1, -1.5, 1e-323};
  const double ticks[] = {0.01, 1.0 / 3};
  std::size_t walks = 0, drawdowns = 0;
  for (const double open : prices)
    for (const double high : prices)
      for (const double low : prices)
        for (const double close : prices)
          for (const std::vector<OpenTrade>& trades : holdings)
            for (const double fx : fx_rates) {
              const double tick = ticks[walks % 2];
              const Candle bar = candle(open, high, low, close);
              StrategyState walked = make_state(margined(1000, 0), 5);
              walked.symbol.mintick = tick;
              walked.bar_index = 7;
              walked.bar_fx_rate = fx;
              walked.open_trades = trades;
              walked.closed_profits = {-40.0, 15.5};
              walked.equity_peak = 970;  // under the closed equity, 975.5: corners on the path raise it
              walked.closed_equity_low = 990;
              walked.close_pass = walks % 5 == 0;
              const std::optional<PathSection> section =
                  walks % 7 == 0 ? std::optional<PathSection>(PathSection{0.5, 2.0}) : std::nullopt;
              StrategyState expected = walked;
              StrategyState held = walked;
              SCOPED_TRACE(::testing::Message() << "bar " << open << " " << high << " " << low << " " << close
                                                << ", holding " << (&trades - holdings) << ", fx " << fx
                                                << ", tick " << tick << ", walk " << walks);
              std::uint64_t cursor = 0;
              margin_check_along_path(walked, bar, cursor, std::nullopt, section);
              EXPECT_EQ(cursor, step_corners(expected, bar, std::nullopt, section, 0));
              expect_same_walk(walked, expected);
              if (!section) {
                walk_whole_bar(held, bar);
                expect_same_walk(held, expected);
              }
              if (::testing::Test::HasFailure()) return;
              ++walks;
              if (expected.max_drawdown > 0) ++drawdowns;
            }
  EXPECT_EQ(walks, 1296u * 4 * 3);
  EXPECT_GT(drawdowns, walks / 4);
}

// Bar after bar on the same trades, the held bar's walk against the corner steps: bars inside the prices the
// excursions have seen, which leave them as they are, and bars just as narrow after the FX rate, the tick or
// an entry price changed (an averaged-in entry), which widen them again; zero bounds among the excursions.
TEST(ForcedClosesTest, HeldBarsMatchTheStepsBarAfterBar) {
  constexpr auto kShort = TradeDirection::Short;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Bar {
    Candle bar;
    double fx = 1;
    std::optional<double> tick = 0.01;
    std::optional<double> long_entry = std::nullopt;  // the long trade's new entry price, set before the bar
  };
  const Bar bars[] = {
      {candle(100, 110, 90, 105)},
      {candle(95, 105, 92, 100)},
      {candle(100, 112, 99, 101)},
      {candle(100, 108, 92, 104), 2},
      {candle(101, 107, 93, 104), 2},
      {candle(100, 115, 95, 104), 2},
      {candle(100, 118, 96, 104), 2},
      {candle(100, 117, 93, 100), 2, 0.01, 95},
      {candle(100, 117, 96, 100), 2, 7},
      {candle(100, 111, 93, nan), 2, 7},
      {candle(100, 109, 89.995, 95), 2, 7},
      {candle(100, 109, 95, 96), 2, std::nullopt},
      {candle(100, 109, 95, 96), -1.5, std::nullopt},
      {candle(99, 104, 97, 100), -1.5, std::nullopt},
  };
  OpenTrade from_zero = open_trade(kShort, 2, 120, "Z", 3);
  from_zero.excursion = TradeExcursion{0.0, -0.0};
  StrategyState walked = make_state(margined(1000, 0), 5);
  walked.bar_index = 7;
  walked.open_trades = {open_trade(kLong, 3, 100), open_trade(kShort, 2, 101, "S", 2), from_zero};
  walked.closed_profits = {-40.0, 15.5};
  StrategyState expected = walked;
  for (const Bar& b : bars) {
    SCOPED_TRACE(::testing::Message() << "bar " << (&b - bars));
    for (StrategyState* s : {&walked, &expected}) {
      ++s->bar_index;
      s->bar_fx_rate = b.fx;
      s->symbol.mintick = b.tick;
      if (b.long_entry) s->open_trades[0].entry_price = *b.long_entry;
    }
    walk_whole_bar(walked, b.bar);
    step_corners(expected, b.bar, std::nullopt, std::nullopt, 0);
    expect_same_walk(walked, expected);
    if (::testing::Test::HasFailure()) return;
  }
}

// The marks of a held bar against the corner steps with the equity peak under, at and over the closed
// equity (975.5), in and out of the close pass: a peak the corners cannot raise takes the drawdown to the
// lowest total at once. Corners that are NaN or infinite, and trades whose profits are NaN at some corners
// (an infinite entry), among them.
TEST(ForcedClosesTest, HeldBarMarksMatchTheStepsAroundThePeak) {
  constexpr auto kShort = TradeDirection::Short;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Candle bars[] = {candle(100, 110, 90, 105), candle(100, 101, 60, 140), candle(100, nan, 90, 95),
                         candle(nan, 110, 90, 105), candle(100, inf, 90, 95),  candle(100, 110, -inf, 95)};
  const std::vector<OpenTrade> holdings[] = {
      {open_trade(kLong, 3, 100)},
      {open_trade(kShort, 2, 104), open_trade(kShort, 1, 98, "S", 2)},
      {open_trade(kLong, 1, inf)},
  };
  const double peaks[] = {900, 975.5, 990, 1200, nan};
  std::size_t walks = 0, raised = 0;
  for (const Candle& bar : bars)
    for (const std::vector<OpenTrade>& trades : holdings)
      for (const double peak : peaks)
        for (const bool close_pass : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "bar " << (&bar - bars) << ", holding " << (&trades - holdings)
                                            << ", peak " << peak << ", close pass " << close_pass);
          StrategyState held = make_state(margined(1000, 0), 5);
          held.bar_index = 7;
          held.open_trades = trades;
          held.closed_profits = {-40.0, 15.5};
          held.equity_peak = peak;
          held.max_drawdown = 3;
          held.closed_equity_low = 990;
          held.close_pass = close_pass;
          StrategyState expected = held;
          EXPECT_FALSE(walk_whole_bar(held, bar));
          step_corners(expected, bar, std::nullopt, std::nullopt, 0);
          expect_same_walk(held, expected);
          if (::testing::Test::HasFailure()) return;
          ++walks;
          if (!same_bits(expected.equity_peak, peak)) ++raised;
        }
  EXPECT_EQ(walks, 6u * 3 * 5 * 2);
  EXPECT_GT(raised, 0u);
}

// A long run of held bars on a random walk against the corner steps, the covers growing at one end or both
// or not at all from bar to bar: prices on the tick and half a tick off it, bars that gap past the prices
// seen, long and short trades whose entries the walk crosses (unit profits of 0 after the snap), and now and
// then a new FX rate, which starts the covers again.
TEST(ForcedClosesTest, HeldBarsMatchTheStepsOnARandomWalk) {
  constexpr auto kShort = TradeDirection::Short;
  std::mt19937 random(20261217);
  auto ticks = [&](int n) { return std::uniform_int_distribution<int>(-n, n)(random) * 0.01; };
  StrategyState walked = make_state(margined(1000, 0), 5);
  walked.bar_index = 7;
  walked.open_trades = {open_trade(kLong, 3, 100), open_trade(kShort, 2, 100.05, "S", 2)};
  walked.closed_profits = {-40.0, 15.5};
  StrategyState expected = walked;
  double last = 100;
  for (int n = 0; n < 2000; ++n) {
    SCOPED_TRACE(::testing::Message() << "bar " << n);
    const double open = last + ticks(n % 50 == 0 ? 200 : 3) + (n % 7 == 0 ? 0.005 : 0.0);
    const double close = open + ticks(8);
    const double high = std::max(open, close) + ticks(6) * (n % 3 == 0 ? 0 : 1);
    const double low = std::min(open, close) - std::fabs(ticks(6));
    last = close;
    const double fx = n % 400 < 390 ? 1.0 : 1.25;
    for (StrategyState* s : {&walked, &expected}) {
      ++s->bar_index;
      s->bar_fx_rate = fx;
    }
    walk_whole_bar(walked, candle(open, std::max(high, std::max(open, close)), low, close));
    step_corners(expected, candle(open, std::max(high, std::max(open, close)), low, close), std::nullopt,
                 std::nullopt, 0);
    expect_same_walk(walked, expected);
    if (::testing::Test::HasFailure()) return;
  }
}

// Held bars of one-direction trades on a random walk against the corner steps, where most bars lie inside the
// range whose walk moves no mark (held_bar_bounds.hpp), and between bars each of the things that range is
// taken from changes under it: a fill that adds a closed profit, marks moved outside the walk (as a merge with
// the bar driver's view does), a new FX rate, a trade entered on the coming bar, and a fill that turns the
// position short under a margin percent, where margin calls then fill. A range kept past any of these would
// leave a mark or a fill behind.
TEST(ForcedClosesTest, HeldBarsMatchTheStepsWhileTheirMarksRangeIsRenewed) {
  constexpr auto kShort = TradeDirection::Short;
  struct Change {
    int bar;
    void (*apply)(StrategyState&);
  };
  const Change changes[] = {
      {150, [](StrategyState& s) { s.closed_profits.push_back(-300.0), ++s.fill_counter; }},
      {300, [](StrategyState& s) { s.equity_peak += 400; }},
      {450, [](StrategyState& s) { s.closed_equity_low -= 500; }},
      {600, [](StrategyState& s) { s.bar_fx_rate = 3; }},
      {750, [](StrategyState& s) { s.max_drawdown = 0, s.max_runup = 0; }},
      {900,
       [](StrategyState& s) {
         s.open_trades.push_back(open_trade(kLong, 1, 100, "M", 2));
         s.open_trades.back().entry_bar_index = s.bar_index + 1;
         ++s.fill_counter;
       }},
      {1050,
       [](StrategyState& s) {
         s.open_trades = {open_trade(kShort, 40, 100, "S", 3)};
         s.open_trades.back().entry_bar_index = s.bar_index;
         ++s.fill_counter;
       }},
  };
  std::mt19937 random(20261218);
  auto ticks = [&](int n) { return std::uniform_int_distribution<int>(-n, n)(random) * 0.01; };
  StrategyDeclaration declaration = margined(1000, 0);
  declaration.margin_short = 100;
  StrategyState walked = make_state(declaration, 5);
  walked.bar_index = 7;
  walked.open_trades = {open_trade(kLong, 3, 100)};
  walked.closed_profits = {-40.0, 15.5};
  StrategyState expected = walked;
  const Change* next = changes;
  std::size_t inside = 0;
  double last = 100;
  for (int n = 0; n < 1200; ++n) {
    SCOPED_TRACE(::testing::Message() << "bar " << n);
    if (next != std::end(changes) && next->bar == n) {
      next->apply(walked);
      next->apply(expected);
      ++next;
    }
    const double open = last + ticks(3);
    const double close = open + ticks(8);
    const double high = std::max(open, close) + std::fabs(ticks(6));
    const double low = std::min(open, close) - std::fabs(ticks(6));
    last = close;
    for (StrategyState* s : {&walked, &expected}) ++s->bar_index;
    const HeldBarBounds& range = walked.held_bar_bounds;
    if (range.fill_counter == walked.fill_counter && low >= range.low && high <= range.high) ++inside;
    walk_whole_bar(walked, candle(open, high, low, close));
    step_corners(expected, candle(open, high, low, close), std::nullopt, std::nullopt, 0);
    expect_same_walk(walked, expected);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(inside, 600u);
  EXPECT_GT(expected.fill_counter, 3u);  // margin calls filled after the turn
}

TEST(ForcedClosesTest, DailyLimitClose) {
  StrategyState flat = make_state();
  close_on_max_intraday_orders(flat, 100);
  EXPECT_TRUE(flat.daily_limit_hit);
  EXPECT_EQ(flat.fill_counter, 0u);

  StrategyState s = make_state();
  s.open_trades = {open_trade(kLong, 2, 100, "A", 1), open_trade(kLong, 1, 100, "B", 2)};
  close_on_max_intraday_orders(s, 101.004);
  EXPECT_TRUE(s.daily_limit_hit);
  EXPECT_TRUE(s.open_trades.empty());
  ASSERT_EQ(s.closed_trades.size(), 2u);
  EXPECT_EQ(s.closed_trades[0].exit_id,
            std::optional<std::string>("Close Position (Max number of filled orders in one day)"));
  EXPECT_EQ(s.closed_trades[0].exit_price, 101.0);
  EXPECT_EQ(s.closed_trades[1].exit_fill_seq, 1u);
  EXPECT_EQ(s.series_values.closedtrades, 2);
}

}  // namespace
}  // namespace duru

// Where orders fill on the bar's path, the exit levels kept bar by bar, and orphaned exits.
#include <gtest/gtest.h>

#include <cmath>

#include "strategy/exit_levels.hpp"
#include "strategy/fill_points.hpp"
#include "strategy_fixtures.hpp"

namespace duru {
namespace {

using testing::candle;
using testing::entry_order;
using testing::exit_order;
using testing::make_state;
using testing::open_trade;
constexpr auto kLong = TradeDirection::Long;
constexpr auto kShort = TradeDirection::Short;
constexpr auto kMarket = FillTrigger::Market;
constexpr auto kStop = FillTrigger::Stop;
constexpr auto kLimit = FillTrigger::Limit;
constexpr auto kNone = FillTrigger::NotReached;

// The trigger is compared first because it decides whether the rest means anything: for a point
// that is not reached, segment, fraction and price are ignored, so the zeros in such table rows
// are fillers. The fraction gets a tolerance since it comes out of a division.
void expect_point(const FillPoint& p, std::uint64_t segment, double fraction, double price, FillTrigger trigger) {
  EXPECT_EQ(p.trigger, trigger);
  if (trigger == kNone) return;
  EXPECT_EQ(p.segment, segment);
  EXPECT_NEAR(p.fraction, fraction, 1e-12);
  EXPECT_DOUBLE_EQ(p.price, price);
}

TEST(FillPointsTest, LevelReachPoint) {
  // The path of this bar walks 100, 95, 110, 105.
  Candle bar = candle(100, 110, 95, 105);
  // `falling` says from which side the level is reached: the price coming down to it, or up to it
  // when false. An empty `from` starts the search at the open.
  struct Case {
    double level;
    bool falling;
    std::optional<FillPoint> from;
    std::uint64_t segment;
    double fraction, price;
    FillTrigger trigger;
  };
  // Segment 0 runs 100 to 95, segment 1 runs 95 to 110 and segment 2 runs 110 to 105; the fraction
  // is the share of the segment covered. Rising to 103 takes (103 - 95) / 15 = 8/15 of segment 1.
  // With `from` at half of segment 1 the price is 102.5, already under 107, yet the falling level
  // waits for the real crossing at (110 - 107) / 5 = 0.6 of segment 2. A `from` at the very start
  // of the path still counts as the open.
  const Case cases[] = {
      {103, false, std::nullopt, 1, 8.0 / 15, 103, kMarket},
      {99, false, std::nullopt, 0, 0, 100, kMarket},  // already there at the open: the open's price
      {107, true, std::nullopt, 0, 0, 100, kMarket},
      {97, true, std::nullopt, 0, 0.6, 97, kMarket},
      {111, false, std::nullopt, 0, 0, 0, kNone},
      {94, true, std::nullopt, 0, 0, 0, kNone},
      {107, true, FillPoint{1, 0.5, 0, kMarket}, 2, 0.6, 107, kMarket},  // after `from`: no open fill
      {103, false, FillPoint{1, 0.9, 0, kMarket}, 0, 0, 0, kNone},     // crossed before `from`
      {103, false, FillPoint{1, 0.5, 0, kMarket}, 1, 8.0 / 15, 103, kMarket},
      {99, false, FillPoint{0, 0, 0, kMarket}, 0, 0, 100, kMarket},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.level << (c.falling ? " falling" : " rising"));
    expect_point(level_reach_point(bar, c.level, c.falling, c.from), c.segment, c.fraction, c.price, c.trigger);
  }
}

// The version is a parameter because the entry stop's fill price depends on it, while the one open
// long gives an exit a trade to close.
StrategyState state_with_long(std::optional<std::uint8_t> version = 6) {
  StrategyState s = make_state({}, version);
  s.symbol.mintick = 0.01;
  s.open_trades.push_back(open_trade(kLong, 1, 10.1));
  return s;
}

TEST(FillPointsTest, ExitStopsSnapAwayFromTheTradeWhileEntryStopsKeepTheirPrice) {
  // The path walks 10.10, 10.20, 9.90, 10.05.
  Candle bar = candle(10.10, 10.20, 9.90, 10.05);
  StrategyOrder exit = exit_order("L");
  // For a long, away from the trade means down, so 10.004 becomes 10.00 before the path is
  // searched. Segment 1 falls 0.3 from 10.20, which puts the snapped level at 0.2 / 0.3, and both
  // fraction and price come from it.
  exit.stop = 10.004;
  expect_point(order_fill_point(state_with_long(), exit, bar), 1, 0.2 / 0.3, 10.0, kStop);

  StrategyOrder sell_entry = entry_order(kShort, "S");
  sell_entry.stop = 10.004;
  expect_point(order_fill_point(state_with_long(5), sell_entry, bar), 1, (10.2 - 10.004) / 0.3, 10.004, kStop);
  // A version 6 entry stop that falls between ticks fills at the next tick in the order's direction.
  expect_point(order_fill_point(state_with_long(6), sell_entry, bar), 1, (10.2 - 10.004) / 0.3, 10.0, kStop);
  StrategyOrder buy_entry = entry_order(kLong, "B");
  // Only the price is moved to the tick: the point is still where the path meets the raw 10.154,
  // at 0.054 / 0.1 = 0.54 of the first segment, while the buy pays 10.16. The version 6 sell above
  // does the same downwards, from 10.004 to 10.0.
  buy_entry.stop = 10.154;
  expect_point(order_fill_point(state_with_long(6), buy_entry, bar), 0, (10.154 - 10.1) / 0.1, 10.16, kStop);
}

TEST(FillPointsTest, FillPointForPicksTheEarliestCandidate) {
  Candle bar = candle(100, 110, 95, 105);  // 100, 95, 110, 105
  StrategyState s = state_with_long();
  // With a tick of 1 the whole-number levels below are already on the tick, so rounding cannot
  // hide which candidate was chosen.
  s.symbol.mintick = 1;
  struct Case {
    const char* what;
    StrategyOrder order;
    TradeDirection direction;
    std::uint64_t segment;
    double fraction, price;
    FillTrigger trigger;
  };
  auto entry = [](std::optional<double> stop, std::optional<double> limit) {
    StrategyOrder o = entry_order(kLong);
    o.stop = stop;
    o.limit = limit;
    return o;
  };
  auto exit = [](std::optional<double> stop, std::optional<double> limit) {
    StrategyOrder o = exit_order("L");
    o.stop = stop;
    o.limit = limit;
    return o;
  };
  // A profit distance alone is not a price. Until `update_exit_levels` has turned it into a limit,
  // the exit must stay unfilled and must not be taken for a market order.
  StrategyOrder only_profit = exit_order("L");
  only_profit.profit = 5;
  StrategyOrder planned = exit_order("L");
  // 98.75 is the path's price at a quarter of segment 1, 95 + 0.25 * 15. It is expected back
  // unrounded despite the tick of 1, and with the trigger `Planned` in place of the stored
  // `kStop`.
  planned.planned_fill = FillPoint{1, 0.25, 98.75, kStop};
  StrategyOrder planned_and_stop = planned;
  // The path falls to 96 after 4/5 of segment 0, ahead of the planned point in segment 1, so a
  // plan does not override an earlier stop.
  planned_and_stop.stop = 96;
  // For the armed stop-limit the expected point is where the stop is met, at 104, and not a fill
  // at the limit of 103; the trigger `StopLimit` tells the two apart. In the row where stop and
  // limit tie, the open of 100 satisfies both the stop at 100 and the limit at 99.
  const Case cases[] = {
      {"market entry", entry(std::nullopt, std::nullopt), kLong, 0, 0, 100, kMarket},
      {"exit with levels still unset", only_profit, kLong, 0, 0, 0, kNone},
      {"buy stop beyond the open fills at the open", entry(95, std::nullopt), kLong, 0, 0, 100, kStop},
      {"buy stop", entry(104, std::nullopt), kLong, 1, 9.0 / 15, 104, kStop},
      {"buy limit", entry(std::nullopt, 97), kLong, 0, 0.6, 97, kLimit},
      {"stop-limit: the stop arms the limit", entry(104, 103), kLong, 1, 9.0 / 15, 104, FillTrigger::StopLimit},
      {"stop-limit never armed", entry(120, 103), kLong, 0, 0, 0, kNone},
      {"exit stop and limit at the same point: the stop wins", exit(100, 99), kLong, 0, 0, 100, kStop},
      {"exit whose stop is not reached fills at its limit", exit(94, 104), kLong, 1, 9.0 / 15, 104, kLimit},
      {"exit stop before its limit", exit(97, 109), kLong, 0, 0.6, 97, kStop},
      {"planned point", planned, kLong, 1, 0.25, 98.75, FillTrigger::Planned},
      {"stop before the planned point", planned_and_stop, kLong, 0, 0.8, 96, kStop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_point(fill_point_for(s, c.order, bar, c.direction, std::nullopt), c.segment, c.fraction, c.price,
                 c.trigger);
  }
}

TEST(FillPointsTest, StopOfAnExitForATradeEnteredOnThisBarFillsWhereThePriceAlreadyIs) {
  Candle bar = candle(100, 110, 95, 105);  // 100, 95, 110, 105
  StrategyState s = make_state();
  s.symbol.mintick = 1;
  s.bar_index = 7;
  OpenTrade t = open_trade(kLong, 1, 108);
  t.entry_seq = 3;
  // An entry bar index equal to the state's `bar_index` is what marks the trade as entered on this
  // bar; the entry sequence of 3 ties the exit to it.
  t.entry_bar_index = 7;
  s.open_trades.push_back(t);
  StrategyOrder exit = exit_order("L");
  exit.linked_entry_seq = 3;
  exit.stop = 107;
  // At 0.7 of the last segment the price is 106.5, already below the stop.
  FillPoint from{2, 0.6, 0, kMarket};
  expect_point(fill_point_for(s, exit, bar, kLong, FillPoint{2, 0.7, 0, kMarket}), 2, 0.7, 106.5, kStop);
  // On a later bar the stop is looked for along the path from `from`.
  s.open_trades[0].entry_bar_index = 6;
  // At 0.6 of the last segment the price is 110 - 0.6 * 5 = 107, exactly the stop, so a level met
  // at `from` itself counts as reached.
  expect_point(fill_point_for(s, exit, bar, kLong, from), 2, 0.6, 107, kStop);
}

TEST(FillPointsTest, TriggeredStopLimitFillsAtItsTriggerPointOnTheTick) {
  Candle bar = candle(100, 110, 95, 105, 5000);
  StrategyState s = make_state();
  s.symbol.mintick = 0.5;
  StrategyOrder o = entry_order(kLong);
  o.limit = 104;
  // The stored point wins over a new search: the open of 100 is already under the limit of 104, so
  // searching would fill at the open. The stored 103.25 is rounded up to the 0.5 tick, giving
  // 103.5. The stored time must equal the bar's time, 5000, for this to apply.
  o.stop_triggered = StopTriggered{5000, FillPoint{1, 0.55, 103.25, FillTrigger::StopLimit}};
  expect_point(fill_point_for(s, o, bar, kLong, std::nullopt), 1, 0.55, 103.5, kLimit);  // up for a long
  o.stop_triggered->bar_time = 4000;  // triggered on another bar: the limit is looked for afresh
  expect_point(fill_point_for(s, o, bar, kLong, std::nullopt), 0, 0, 100, kLimit);
}

TEST(FillPointsTest, OrderFillPointFindsTheTradeOfClosesAndExits) {
  Candle bar = candle(100.2, 110, 95, 105);
  StrategyState s = make_state();
  s.symbol.mintick = 0.5;
  s.settings.slippage = 1;
  StrategyOrder close_all;
  expect_point(order_fill_point(s, close_all, bar), 0, 0, 100.2, kMarket);  // no trade: not rounded
  StrategyOrder exit = exit_order("L");
  // Without a matching trade an exit does not fill, unlike the close order above, which still gets
  // the raw open.
  expect_point(order_fill_point(s, exit, bar), 0, 0, 0, kNone);

  // The short goes in first and so is the oldest trade, the one a close without a matching entry
  // id falls back to. Order matters here, since the trade's side sets the direction of the
  // slippage.
  s.open_trades.push_back(open_trade(kShort, 1, 100, "S"));
  s.open_trades.push_back(open_trade(kLong, 1, 100, "L"));
  // Closing the short buys: 100.0 on the tick, one tick of slippage up; closing the long sells.
  expect_point(order_fill_point(s, close_all, bar), 0, 0, 100.5, kMarket);
  StrategyOrder close;
  close.action = StrategyOrderAction::close("L");
  // Closing the long rounds the open of 100.2 to 100.0 and takes one tick of 0.5 off, giving 99.5.
  expect_point(order_fill_point(s, close, bar), 0, 0, 99.5, kMarket);
  close.action = StrategyOrderAction::close("nothing");
  expect_point(order_fill_point(s, close, bar), 0, 0, 100.5, kMarket);  // the oldest trade
  expect_point(order_fill_point(s, exit, bar), 0, 0, 99.5, kMarket);

  // An exit issued before its entry's trade finds no trade, except a sized FIFO exit of a known side.
  StrategyOrder early = exit_order("L");
  early.created_at = -1;
  expect_point(order_fill_point(s, early, bar), 0, 0, 0, kNone);
  early.qty = 1;
  // The exit needs both its quantity and the known side before it can find the trade; switching
  // the rule to `Any` below takes the match away again with both still set.
  early.position_side = 0;
  expect_point(order_fill_point(s, early, bar), 0, 0, 99.5, kMarket);
  s.settings.close_entries_rule = CloseEntriesRule::Any;
  expect_point(order_fill_point(s, early, bar), 0, 0, 0, kNone);
}

TEST(FillPointsTest, CollectFillCandidatesKeepsOrderAndQueueIndexes) {
  Candle bar = candle(100, 110, 95, 105);
  StrategyState s = make_state();
  StrategyOrder reached = entry_order(kLong, "A");
  StrategyOrder unreached = entry_order(kLong, "B");
  unreached.stop = 200;
  // Indexes 4 and 9 differ from the positions in the list, so a result that returned positions
  // would fail. The unreached order stays in the result, and nothing is sorted by fill point.
  std::vector<FillCandidate> c = collect_fill_candidates(s, {{4, unreached}, {9, reached}}, bar);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].queue_index, 4u);
  EXPECT_EQ(c[0].order.id, "B");
  EXPECT_EQ(c[0].fill_point.trigger, kNone);
  EXPECT_EQ(c[1].queue_index, 9u);
  EXPECT_EQ(c[1].fill_point.trigger, kMarket);
}

TEST(ExitLevelsTest, ProfitAndLossLevelsInTicksWithTheirFallbackTick) {
  struct Case {
    std::optional<double> mintick;
    TradeDirection direction;
    std::optional<std::uint8_t> version;
    std::optional<double> given_limit, given_stop;
    double limit, stop;
  };
  // For a long with a tick of 0.5 the levels are 100 + 10 * 0.5 = 105 and 100 - 5 * 0.5 = 97.5. In
  // version 6 a given limit of 104 beats 105 while 108 loses to it, and a given stop of 99 beats
  // 97.5 while 96 loses. A negative tick swaps the sides: 95 and 102.5.
  const Case cases[] = {
      {std::nullopt, kLong, 6, std::nullopt, std::nullopt, 110, 95},  // no tick constant: 1.0
      {0.5, kLong, 6, std::nullopt, std::nullopt, 105, 97.5},
      {-0.5, kLong, 6, std::nullopt, std::nullopt, 95, 102.5},  // the constant as it is
      {0.5, kShort, 6, std::nullopt, std::nullopt, 95, 102.5},
      {0.5, kLong, 6, 104, 99, 104, 99},   // version 6: the level nearer to the entry wins
      {0.5, kLong, 6, 108, 96, 105, 97.5},
      {0.5, kShort, 6, 94, 103, 95, 102.5},
      {0.5, kLong, 5, 108, 96, 108, 96},   // before version 6 given prices stand
  };
  for (const Case& c : cases) {
    StrategyState s = make_state({}, c.version);
    s.symbol.mintick = c.mintick;
    s.open_trades.push_back(open_trade(c.direction, 1, 100));
    StrategyOrder exit = exit_order("L");
    exit.profit = 10;
    exit.loss = 5;
    exit.limit = c.given_limit;
    // `exit_stop` holds the price as given and `stop` the level worked out from it. Were the old
    // `stop` read as input, the version 5 row would end at 1 and not at 96.
    exit.exit_stop = c.given_stop;
    exit.stop = 1;  // replaced by the given stop
    update_exit_levels(s, exit, candle(100, 101, 99, 100));
    EXPECT_EQ(exit.limit, c.limit);
    EXPECT_EQ(exit.stop, c.stop);
    // The trade key is recorded even though this exit has no trailing settings.
    EXPECT_EQ(exit.trail_trade_key, 1u);
  }
}

TEST(ExitLevelsTest, TrailingStops) {
  struct Case {
    const char* what;
    TradeDirection direction;
    Candle bar;
    std::optional<double> trail_points, trail_offset, extreme;
    std::optional<FillPoint> planned;
    std::optional<double> new_extreme;
  };
  // With a kept extreme of 104 the trailing stop stands at 102, so an open of 101 fills at once.
  // In the last row the low of 103 stays above that stop, the high lifts the extreme to 107 and
  // the stop to 105, and the close of 106 does not reach it.
  const Case cases[] = {
      // Activates at 105 on 100 -> 110, then trails 2 below the high: hit at 108 on the way to 104.
      {"long", kLong, candle(101, 110, 100, 104), 5, 2, std::nullopt, FillPoint{2, 2.0 / 6, 108, kStop},
       std::nullopt},
      {"short mirror", kShort, candle(99, 100, 90, 96), 5, 2, std::nullopt, FillPoint{2, 2.0 / 6, 92, kStop},
       std::nullopt},
      {"offset 0 fills at the activation level", kLong, candle(101, 110, 100, 104), 5, 0, std::nullopt,
       FillPoint{1, 0.5, 105, kStop}, std::nullopt},
      {"activated, not hit: the extreme is kept", kLong, candle(101, 106, 100, 105), 5, 2, std::nullopt,
       std::nullopt, 106},
      {"never activated", kLong, candle(101, 104, 100, 103), 5, 2, std::nullopt, std::nullopt, std::nullopt},
      {"an open beyond the kept stop fills at the open", kLong, candle(101, 104, 100, 103), 5, 2, 104,
       FillPoint{0, 0, 101, kStop}, std::nullopt},
      {"the kept extreme rises", kLong, candle(104, 107, 103, 106), 5, 2, 104, std::nullopt, 107},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StrategyState s = make_state();
    s.symbol.mintick = 1;
    s.bar_index = 1;
    s.open_trades.push_back(open_trade(c.direction, 1, 100));
    StrategyOrder exit = exit_order("L");
    exit.trail_points = c.trail_points;
    exit.trail_offset = c.trail_offset;
    exit.trail_extreme = c.extreme;
    update_exit_levels(s, exit, c.bar);
    // `trail_stop` holds the activation level, five ticks from the entry at 100, and is set even
    // on bars that never reach it. It is not the moving stop.
    EXPECT_EQ(exit.trail_stop, c.direction == kLong ? 105 : 95);
    // This has to be an assertion that ends the test, because the next branch dereferences the
    // planned fill.
    ASSERT_EQ(exit.planned_fill.has_value(), c.planned.has_value());
    if (c.planned) {
      expect_point(*exit.planned_fill, c.planned->segment, c.planned->fraction, c.planned->price, kStop);
    } else {
      // The extreme is checked only when no fill is planned, so the empty value in the rows with a
      // plan claims nothing about it.
      EXPECT_EQ(exit.trail_extreme, c.new_extreme);
    }
  }
}

TEST(ExitLevelsTest, TrailOfATradeEnteredOnTheExitsOwnBarWaits) {
  StrategyState s = make_state();
  s.symbol.mintick = 1;
  s.open_trades.push_back(open_trade(kLong, 1, 100));
  StrategyOrder exit = exit_order("L");
  exit.trail_points = 5;
  exit.trail_offset = 0;
  // The exit's creation time equals the bar's time of 7000. The same bar and settings fill at 105
  // in the offset 0 case of the previous test, so the wait alone accounts for the missing plan.
  exit.created_at = 7000;
  // A plan left from before is put in on purpose: the update must clear it, not merely refrain
  // from adding one.
  exit.planned_fill = FillPoint{};
  update_exit_levels(s, exit, candle(101, 110, 100, 104, 7000));
  EXPECT_EQ(exit.trail_stop, 105);
  EXPECT_FALSE(exit.planned_fill);
  EXPECT_FALSE(exit.trail_extreme);
}

TEST(ExitLevelsTest, DropOrphanExits) {
  StrategyState s = make_state();
  OpenTrade t = open_trade(kLong, 1, 100);
  t.entry_seq = 2;
  s.open_trades.push_back(t);
  // `from` is the entry id the exit names and `seq` the entry it is linked to. They are separate
  // so that a row can match by sequence while naming no entry.
  auto linked = [](const char* id, std::uint64_t seq, std::optional<std::string> from) {
    StrategyOrder o = exit_order(std::move(from), id);
    o.linked_entry_seq = seq;
    return o;
  };
  StrategyOrder pending_entry = entry_order(kLong, "E");
  pending_entry.entry_seq = 1;
  StrategyOrder sized = linked("sized", 9, "E");
  sized.qty = 1;
  // Sequence 1 belongs to the pending entry and 2 to the open trade; 9 matches neither. A link to
  // the pending entry keeps an exit only if it also names the entry, whereas a link to the open
  // trade is enough alone. A quantity keeps an exit whose link matches nothing, and an exit
  // without a link is left in place.
  std::vector<StrategyOrder> orders = {
      pending_entry,
      linked("for the pending entry", 1, "E"),
      linked("no from_entry", 1, std::nullopt),
      linked("for the open trade", 2, std::nullopt),
      linked("gone", 9, "E"),
      sized,
      exit_order("E", "unlinked"),
  };
  drop_orphan_exits(s, orders);
  std::vector<std::string> kept;
  // The id is dereferenced unchecked, so each order in the list needs one. Comparing the ids as a
  // list also proves that the survivors keep their order.
  for (const StrategyOrder& o : orders) kept.push_back(*o.id);
  EXPECT_EQ(kept, (std::vector<std::string>{"E", "for the pending entry", "for the open trade", "sized",
                                            "unlinked"}));
}

}  // namespace
}  // namespace duru

// Trade book-keeping: entry fills, reversals, closes, commission splits and closed-trade records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "strategy/equity_terms.hpp"
#include "strategy/position_fills.hpp"
#include "strategy/trade_bookkeeping.hpp"
#include "strategy_fixtures.hpp"

namespace duru {
namespace {

using testing::make_state;
using testing::open_trade;
constexpr auto kLong = TradeDirection::Long;
constexpr auto kShort = TradeDirection::Short;

StrategyDeclaration cash_per_order(double v) {
  StrategyDeclaration d;
  d.commission_type = CommissionType::CashPerOrder;
  d.commission_value = v;
  return d;
}

TEST(TradeBookkeepingTest, NettingOrderAgainstAnOpenLong) {
  struct Case {
    double order_qty;
    std::size_t closed;       // closed trades after the fill
    double short_left;        // open short quantity after the fill (0: none)
    double long_left;         // open long quantity after the fill
  };
  const Case cases[] = {
      {5, 1, 2, 0},  // reverses: closes the long of 3, opens a short of 2
      {2, 1, 0, 1},  // 3 - 1e-9 > 2: closes 2 oldest first, opens nothing
      {3, 1, 0, 0},  // exactly the position: flat, nothing opened
  };
  for (const Case& c : cases) {
    StrategyState s = make_state();
    ASSERT_TRUE(fill_entry_order(s, 100, "L", kLong, 3, 1, 0, std::nullopt));
    ASSERT_TRUE(fill_entry_order(s, 110, "S", kShort, c.order_qty, 2, 0, std::nullopt));
    EXPECT_EQ(s.closed_trades.size(), c.closed) << c.order_qty;
    double longs = 0, shorts = 0;
    for (const OpenTrade& t : s.open_trades) (t.direction == kLong ? longs : shorts) += t.qty;
    EXPECT_EQ(shorts, c.short_left) << c.order_qty;
    EXPECT_EQ(longs, c.long_left) << c.order_qty;
    EXPECT_EQ(s.closed_trades[0].exit_id, std::optional<std::string>("S"));
  }
}

TEST(TradeBookkeepingTest, CashPerOrderCommissionIsSplitOverTheReversalByQuantity) {
  StrategyState s = make_state(cash_per_order(10));
  ASSERT_TRUE(fill_entry_order(s, 100, "L", kLong, 3, 1, 0, std::nullopt));
  EXPECT_EQ(s.open_trades[0].entry_commission, 10);
  ASSERT_TRUE(fill_entry_order(s, 100, "S", kShort, 5, 2, 0, std::nullopt));
  ASSERT_EQ(s.closed_trades.size(), 1u);
  ASSERT_EQ(s.open_trades.size(), 1u);
  // The exit side of the close and the new short share the one order's 10 as 3:2.
  EXPECT_DOUBLE_EQ(s.closed_trades[0].commission, 6 + 10);  // its share plus the entry commission of the long
  EXPECT_DOUBLE_EQ(s.closed_trades[0].profit, -16);
  EXPECT_DOUBLE_EQ(s.closed_profits[0], -16);
  // The margin test of the new short summed the closed profit as the first split left it; the second split's
  // correction reaches the running sum too.
  EXPECT_EQ(closed_sum(s), s.closed_profits[0]);
  EXPECT_DOUBLE_EQ(s.open_trades[0].entry_commission, 4);
  EXPECT_EQ(s.open_trades[0].qty, 2);
}

TEST(TradeBookkeepingTest, AnInfiniteOrNonPositiveQuantityIsNotFilled) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double q : {inf, 0.0, -1.0, std::nan("")}) {
    StrategyState s = make_state();
    EXPECT_FALSE(fill_entry_order(s, 100, "L", kLong, q, 1, 0, std::nullopt)) << q;
    EXPECT_FALSE(fill_strategy_entry(s, 100, "L", kLong, q, 1, 0, std::nullopt, MarginCheck::NotTested,
                                     std::nullopt, true))
        << q;
    EXPECT_TRUE(s.open_trades.empty());
  }
}

TEST(TradeBookkeepingTest, CloseFractionAndFifoCloses) {
  StrategyState s = make_state();
  s.open_trades = {open_trade(kLong, 2, 100, "A", 1), open_trade(kLong, 4, 100, "B", 2)};
  close_trades_fraction(s, 110, std::nullopt, std::nullopt, 1.5, "X", std::nullopt, 3);  // clamped to 1
  EXPECT_TRUE(s.open_trades.empty());
  EXPECT_EQ(s.closed_trades.size(), 2u);
  EXPECT_EQ(s.closed_trades[1].profit, 40);
  EXPECT_EQ(s.closed_trades[1].cumulative_profit, 60);

  s = make_state();
  s.open_trades = {open_trade(kLong, 2, 100, "A", 1)};
  close_trades_fraction(s, 110, std::nullopt, std::nullopt, 0, "X", std::nullopt, 3);
  EXPECT_TRUE(s.closed_trades.empty());
  EXPECT_EQ(s.open_trades[0].qty, 2);

  // FIFO takes from the oldest trade first, whatever the entry id; the fill events of the filter go first.
  s = make_state();
  s.open_trades = {open_trade(kLong, 2, 100, "A", 1), open_trade(kLong, 4, 100, "B", 2)};
  record_fill_event(s, "A", kLong, 2, 1);
  record_fill_event(s, "B", kLong, 4, 2);
  close_trades_fifo(s, 90, 3, "X", std::nullopt, 3, std::string("B"), std::nullopt, false);
  ASSERT_EQ(s.open_trades.size(), 1u);
  EXPECT_EQ(s.open_trades[0].entry_id, "B");
  EXPECT_EQ(s.open_trades[0].qty, 3);
  ASSERT_EQ(s.fill_events.size(), 2u);
  EXPECT_EQ(s.fill_events[1].remaining_qty, 1);  // B's event lost 3
  EXPECT_EQ(s.fill_events[0].remaining_qty, 2);
}

TEST(TradeBookkeepingTest, UnderTheRuleAnyNoFillEventIsKept) {
  StrategyDeclaration d;
  d.close_entries_rule = CloseEntriesRule::Any;
  StrategyState s = make_state(d);
  ASSERT_TRUE(fill_entry_order(s, 100, "L", kLong, 3, 1, 0, std::nullopt));
  EXPECT_TRUE(s.fill_events.empty());
  close_trades_fifo(s, 100, 1, "X", std::nullopt, 2, std::nullopt, std::nullopt, false);
  EXPECT_TRUE(s.fill_events.empty());
}

TEST(TradeBookkeepingTest, ATinyCloseIsRecordedOnlyInALiveSession) {
  for (bool live : {false, true}) {
    StrategyState s = make_state();
    if (live) s.live_mode = 1;
    OpenTrade t = open_trade(kLong, 1, 100);
    record_closed_trade(s, t, 101, 1e-10, 1e-10, 0, 0, std::string("X"), std::nullopt, 2);
    EXPECT_EQ(s.closed_trades.size(), live ? 1u : 0u);
    EXPECT_EQ(s.closed_profits.size(), s.closed_trades.size());
  }
}

TEST(TradeBookkeepingTest, ClosedTradeRunUpAndDrawdownFollowTheExcursion) {
  StrategyState s = make_state();
  OpenTrade t = open_trade(kLong, 2, 100);
  t.excursion = TradeExcursion{5, -3};
  t.entry_commission = 1;
  record_closed_trade(s, t, 104, 2, 7, 1, 7, std::string("X"), std::nullopt, 2);
  EXPECT_EQ(s.closed_trades[0].max_runup, 10 - 1);
  EXPECT_EQ(s.closed_trades[0].max_drawdown, 1 + 6);
  EXPECT_EQ(s.closed_trades[0].entry_commission_share, 1);
  // No excursion and a non-finite unit profit: both 0.
  OpenTrade u = open_trade(kLong, 2, 100);
  record_closed_trade(s, u, std::numeric_limits<double>::infinity(), 2, 0, 0, 0, std::nullopt, std::nullopt, 3);
  EXPECT_EQ(s.closed_trades[1].max_runup, 0);
  EXPECT_EQ(s.closed_trades[1].max_drawdown, 0);
  EXPECT_EQ(s.closed_trades[1].size, 2);
}

TEST(TradeBookkeepingTest, StrategyEntryPyramidingAndDirectionRules) {
  struct Case {
    std::uint64_t pyramiding;
    int accepted;  // how many of three long entries fill
  };
  for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{2, 3}}) {
    StrategyDeclaration d;
    d.pyramiding = c.pyramiding;
    StrategyState s = make_state(d);
    int filled = 0;
    for (std::uint64_t i = 1; i <= 3; ++i)
      filled += fill_strategy_entry(s, 100, "L" + std::to_string(i), kLong, 1, i, 0, std::nullopt,
                                    MarginCheck::NotTested, std::nullopt, true);
    EXPECT_EQ(filled, c.accepted) << c.pyramiding;
  }
  // Long only: a short entry closes an open long and opens nothing; flat, it does nothing.
  StrategyState s = make_state();
  s.allow_entry_in = AllowedEntries::LongOnly;
  EXPECT_FALSE(fill_strategy_entry(s, 100, "S", kShort, 1, 1, 0, std::nullopt, MarginCheck::NotTested,
                                   std::nullopt, true));
  ASSERT_TRUE(fill_strategy_entry(s, 100, "L", kLong, 2, 2, 0, std::nullopt, MarginCheck::NotTested,
                                  std::nullopt, true));
  EXPECT_TRUE(fill_strategy_entry(s, 101, "S", kShort, 1, 3, 0, std::nullopt, MarginCheck::NotTested,
                                  std::nullopt, true));
  EXPECT_TRUE(s.open_trades.empty());
  ASSERT_EQ(s.closed_trades.size(), 1u);
  EXPECT_EQ(s.closed_trades[0].exit_comment, std::optional<std::string>("S"));  // no comment: the id
}

TEST(TradeBookkeepingTest, StrategyCloseOrders) {
  StrategyState s = make_state();
  s.open_trades = {open_trade(kLong, 3, 100, "L", 1)};
  record_fill_event(s, "L", kLong, 3, 1);
  StrategyOrder close;
  close.action = StrategyOrderAction::close("L");
  close.qty_percent = 50;
  EXPECT_EQ(close_quantity_for(s, "L", close), 1);  // 1.5 floored to the contract step
  close.qty_percent = 150;
  EXPECT_EQ(close_quantity_for(s, "L", close), 3);
  close.qty_percent.reset();
  fill_close_order(s, 105, "L", 2, close, std::nullopt, 2);
  ASSERT_EQ(s.closed_trades.size(), 1u);
  EXPECT_EQ(s.closed_trades[0].exit_id, std::optional<std::string>("Close entry(s) order L"));
  EXPECT_EQ(s.closed_trades[0].size, 2);
  EXPECT_EQ(s.open_trades[0].qty, 1);

  // Rule ANY in version 6: a qty of 1 is taken from every open trade of the id.
  StrategyDeclaration d;
  d.close_entries_rule = CloseEntriesRule::Any;
  StrategyState any = make_state(d, 6);
  any.open_trades = {open_trade(kLong, 3, 100, "L", 1), open_trade(kLong, 2, 100, "M", 2),
                     open_trade(kLong, 2, 100, "L", 3)};
  close.qty = 1;
  fill_close_order(any, 100, "L", 10, close, std::nullopt, 4);
  ASSERT_EQ(any.open_trades.size(), 3u);
  EXPECT_EQ(any.open_trades[0].qty, 2);
  EXPECT_EQ(any.open_trades[1].qty, 2);
  EXPECT_EQ(any.open_trades[2].qty, 1);
}

TEST(TradeBookkeepingTest, ExitCommentFollowsTheTrigger) {
  StrategyOrder x;
  x.comment_loss = "loss";
  x.comment_profit = "";
  EXPECT_EQ(exit_comment_for(x, FillTrigger::Stop, std::string("c"), "X"), "loss");
  EXPECT_EQ(exit_comment_for(x, FillTrigger::Limit, std::string("c"), "X"), "c");  // empty own comment
  EXPECT_EQ(exit_comment_for(x, FillTrigger::Market, std::nullopt, "X"), "X");
}

}  // namespace
}  // namespace duru

// Default order sizes, contract-step rounding and exit quantities.
#include <gtest/gtest.h>

#include <cmath>

#include "strategy/order_sizing.hpp"
#include "strategy_fixtures.hpp"

namespace duru {
namespace {

using testing::exit_order;
using testing::make_state;
using testing::open_trade;
constexpr auto kLong = TradeDirection::Long;
constexpr auto kShort = TradeDirection::Short;

TEST(OrderSizingTest, FloorToMincontract) {
  struct Case {
    std::optional<double> mincontract;
    double q, expected;
  };
  // 0.3017 is 301.7 steps of 0.001 and is floored to 301 of them. A quantity that misses a whole
  // number of steps only by rounding comes back bit for bit, not tidied to 0.3, and -1, 0 and
  // infinity also pass unchanged.
  const Case cases[] = {
      {0.001, 0.3017, 0.301},
      {0.001, 0.30000000000000004, 0.30000000000000004},  // within eight units of the last place
      {1, 2.5, 2},
      {1, 3.0, 3},
      {1, -1, -1},
      {1, 0, 0},
      {1, INFINITY, INFINITY},
      {0.0, 2.5, 2},  // a contract step that is not positive and finite counts as 1
      {-0.1, 2.5, 2},
      {NAN, 2.5, 2},
      {std::nullopt, 2.5, 2},
  };
  for (const Case& c : cases) {
    StrategyState s = make_state();
    s.symbol.mincontract = c.mincontract;
    EXPECT_EQ(floor_to_mincontract(s, c.q), c.expected) << c.q << " step " << c.mincontract.value_or(-99);
  }
  StrategyState s = make_state();
  // NaN is unequal to itself, so it cannot be a row of the table, which compares with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(floor_to_mincontract(s, NAN)));
}

// Every sizing test starts from a capital of 100000, so 10 percent of equity is 10000 while no
// trade is open. The commission is 0.1 unless a test says otherwise, and its type decides whether
// it enters the size.
StrategyState sizing_state(QuantityType type, double value, CommissionType commission = CommissionType::Percent,
                           double commission_value = 0.1) {
  StrategyDeclaration d;
  d.initial_capital = 100000;
  d.default_qty_type = type;
  d.default_qty_value = value;
  d.commission_type = commission;
  d.commission_value = commission_value;
  return make_state(d);
}

TEST(OrderSizingTest, DefaultOrderQuantityAtTheFill) {
  struct Case {
    QuantityType type;
    double value;
    CommissionType commission;
    double fx, price, expected;
  };
  // Cash is divided by price times rate: 1000 / (250 x 2) = 2. A percent commission raises the
  // unit cost, so 10000 / (50 x 1.001) gives 199.8, while the same 0.1 per order leaves it at 200.
  // The result is not floored to whole contracts here. A negative setting gives 0, also where the
  // price is unusable.
  const Case cases[] = {
      {QuantityType::Cash, 1000, CommissionType::Percent, 1, 250, 4},
      {QuantityType::Cash, 1000, CommissionType::Percent, 2, 250, 2},
      // 10 percent of 100000 at 50 plus a 0.1 percent commission.
      {QuantityType::PercentOfEquity, 10, CommissionType::Percent, 1, 50, 199.8001998001998},
      {QuantityType::PercentOfEquity, 10, CommissionType::CashPerOrder, 1, 50, 200},
      {QuantityType::Fixed, 3, CommissionType::Percent, 1, 50, 3},
      {QuantityType::Fixed, -3, CommissionType::Percent, 1, 50, 0},
      {QuantityType::Cash, 1000, CommissionType::Percent, 1, 0, 1000},  // no price: the setting itself
      {QuantityType::Cash, -5, CommissionType::Percent, 1, -1, 0},
  };
  for (const Case& c : cases) {
    StrategyState s = sizing_state(c.type, c.value, c.commission);
    s.bar_fx_rate = c.fx;
    EXPECT_DOUBLE_EQ(default_order_quantity(s, c.price), c.expected) << int(c.type) << " " << c.value;
  }
}

TEST(OrderSizingTest, PercentOfEquityCountsOpenProfit) {
  // The commission of 0.1 per contract is set on purpose: it changes neither the equity nor the
  // unit cost, so the result stays a round 1010.
  StrategyState s = sizing_state(QuantityType::PercentOfEquity, 50, CommissionType::CashPerContract);
  s.open_trades.push_back(open_trade(kLong, 100, 40));
  // Equity at 50: 100000 + (50 - 40) x 100 = 101000; half of it buys 1010 at 50.
  EXPECT_DOUBLE_EQ(default_order_quantity(s, 50), 1010);
}

TEST(OrderSizingTest, QueueTimeDefaultSizesAtTheExpectedPrice) {
  // The cases hold pointers to these three values, so they have to outlive the table.
  Value na = Value::na();
  Value buy = Value::direction(kLong);
  Value sell = Value::direction(kShort);
  struct Case {
    const char* what;
    QuantityType type;
    const Value* direction;
    std::optional<double> stop, limit;
    double close;
    std::optional<double> expected;  // none: sized at the fill
  };
  // The expected price follows from the rows: a stop-limit takes its limit whatever the stop is,
  // so 1000 / 200 = 5. A lone limit or stop counts only where it is worse to reach than the close,
  // as a buy limit below it or a buy stop above it; otherwise the close of 250 is used, giving 4.
  // A NaN limit is ignored on its own but leaves a stop-limit without a price.
  const Case cases[] = {
      {"fixed sizes at the fill", QuantityType::Fixed, &buy, std::nullopt, std::nullopt, 250, std::nullopt},
      {"no close", QuantityType::Cash, &buy, std::nullopt, std::nullopt, NAN, std::nullopt},
      {"market at the close", QuantityType::Cash, &buy, std::nullopt, std::nullopt, 250, 4},
      {"buy limit below the close", QuantityType::Cash, &buy, std::nullopt, 200, 250, 5},
      {"sell limit below the close fills at the close", QuantityType::Cash, &sell, std::nullopt, 200, 250, 4},
      {"NaN limit", QuantityType::Cash, &buy, std::nullopt, NAN, 250, 4},
      {"stop-limit at its limit", QuantityType::Cash, &na, 500, 200, 250, 5},
      {"cash 1000 at the close 50", QuantityType::Cash, &buy, std::nullopt, std::nullopt, 50, 20},
      // An expected price that is not a positive finite number sizes at the fill.
      {"stop-limit with a zero limit", QuantityType::Cash, &buy, 500, 0, 250, std::nullopt},
      {"stop-limit with a negative limit", QuantityType::Cash, &buy, 500, -3, 250, std::nullopt},
      {"stop-limit with a NaN limit", QuantityType::Cash, &buy, 500, NAN, 250, std::nullopt},
      {"percent with a zero limit", QuantityType::PercentOfEquity, &na, 500, 0, 250, std::nullopt},
      {"buy stop above the close", QuantityType::Cash, &buy, 500, std::nullopt, 250, 2},
      {"sell stop above the close", QuantityType::Cash, &sell, 500, std::nullopt, 250, 4},
      {"direction not known yet", QuantityType::Cash, &na, 500, std::nullopt, 250, 4},
      // 10 percent of an equity of 100000 at 50 plus a 0.1 percent commission.
      {"percent of equity", QuantityType::PercentOfEquity, &buy, std::nullopt, std::nullopt, 50,
       199.8001998001998},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The value has to suit the type: 1000 of cash, or 10 as a percentage; the fixed case also
    // gets 10, which it never shows because it is sized at the fill.
    StrategyState s = sizing_state(c.type, c.type == QuantityType::Cash ? 1000 : 10);
    OrderQty q = queue_default_quantity(s, *c.direction, c.stop, c.limit, c.close);
    // is_default marks a size left to the fill, so fixed is compared only where a size was settled
    // at queueing.
    ASSERT_EQ(q.is_default, !c.expected.has_value());
    if (c.expected) {
      EXPECT_DOUBLE_EQ(q.fixed, *c.expected);
    }
  }
}

TEST(OrderSizingTest, QueueTimeDefaultRoundsTheExpectedPriceAndSlips) {
  // 1010 is chosen to divide evenly by the slipped market price: 1010 / (100 + 1) = 10. Without
  // the snap to the tick it would be divided by 101.4, as in the stop case below.
  StrategyState s = sizing_state(QuantityType::Cash, 1010);
  s.symbol.mintick = 1;
  s.settings.slippage = 1;
  // A market buy at the close 100.4 is expected at 100 on the tick plus one tick of slippage.
  EXPECT_DOUBLE_EQ(queue_default_quantity(s, Value::direction(kLong), std::nullopt, std::nullopt, 100.4).fixed,
                   10);
  // A buy stop at 100.4 slips without being snapped: 101.4.
  EXPECT_DOUBLE_EQ(queue_default_quantity(s, Value::direction(kLong), 100.4, std::nullopt, 90).fixed, 1010 / 101.4);
}

TEST(OrderSizingTest, QueueTimeDefaultWithoutAnFxRateSizesAtTheFill) {
  // None of these rates can turn a price into a unit cost, so the size must stay open instead of
  // becoming infinite, negative or NaN.
  for (double rate : {0.0, -1.0, double(NAN), double(INFINITY)}) {
    StrategyState s = sizing_state(QuantityType::Cash, 1000);
    s.bar_fx_rate = rate;
    EXPECT_TRUE(queue_default_quantity(s, Value::direction(kLong), std::nullopt, std::nullopt, 50).is_default) << rate;
  }
}

StrategyState position_of_three() {
  StrategyState s = make_state();
  s.open_trades.push_back(open_trade(kLong, 3, 100, "L", 1));
  return s;
}

// Exits due together compete for one position: each is floored to whole contracts and limited to
// what the exits before it have left. Half of 3 is 1.5 and becomes 1, so two halves leave one
// contract open.
TEST(OrderSizingTest, ExitsShareThePositionInQueueOrder) {
  StrategyState s = position_of_three();
  auto percent_exit = [](const char* id, double percent) {
    StrategyOrder o = exit_order("L", id);
    o.qty_percent = percent;
    return o;
  };
  struct Case {
    const char* what;
    std::vector<StrategyOrder> exits;
    std::vector<double> fills;
  };
  StrategyOrder sized = exit_order("L", "sized");
  sized.qty = 2.7;
  // In the third case 2.7 claims 2, not 2.7, and the full exit behind it gets the remaining 1 of
  // 3.
  const Case cases[] = {
      {"two halves of three are one each", {percent_exit("A", 50), percent_exit("B", 50)}, {1, 1}},
      {"the first claims everything", {percent_exit("A", 100), percent_exit("B", 50)}, {3, 0}},
      {"a sized exit claims its floored size", {sized, percent_exit("B", 100)}, {2, 1}},
      {"percentages above 100 count as 100", {percent_exit("A", 150)}, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<FillCandidate> due;
    // The list is completed before the first quantity is asked for, and the index passed below
    // points to the exit's own place in it; the claims that count against an exit are those ahead
    // of that place.
    for (std::size_t i = 0; i < c.exits.size(); ++i) due.push_back(FillCandidate{{}, i, c.exits[i]});
    for (std::size_t i = 0; i < c.exits.size(); ++i)
      EXPECT_EQ(exit_fill_quantity(s, c.exits[i], due, i), c.fills[i]) << i;
  }
}

TEST(OrderSizingTest, CoveredAndReservedQuantities) {
  StrategyState s = position_of_three();
  OpenTrade later = open_trade(kLong, 2, 100, "L", 2);
  // The trade's order is created at 5000, later than the exit below in its initial form. The open
  // quantity of 2 and the initial 4 differ, so the results show which of them was used.
  later.order_created_at = 5000;
  later.entry_seq = 4;
  later.initial_qty = 4;
  s.open_trades.push_back(later);
  s.open_trades.push_back(open_trade(kShort, 1, 100, "S", 3));

  StrategyOrder exit = exit_order("L");
  EXPECT_EQ(exit_covered_quantity(s, exit), 3);  // issued before the later trade
  exit.created_at = 5000;
  EXPECT_EQ(exit_covered_quantity(s, exit), 5);
  // A linked sequence narrows the exit to that one trade, leaving 2 of the 5 it covered by id.
  exit.linked_entry_seq = 4;
  EXPECT_EQ(exit_covered_quantity(s, exit), 2);
  // Without from_entry neither the entry id, the direction nor the creation time limits the exit:
  // 3 + 2 + 1 = 6, which includes the trade ordered at 5000 although this exit keeps its initial
  // creation time.
  StrategyOrder all = exit_order(std::nullopt);
  EXPECT_EQ(exit_covered_quantity(s, all), 6);

  // Under FIFO a percentage of an exit with from_entry is taken of the initial quantity.
  exit.qty_percent = 50;
  // Half of the linked trade's initial 4 is 2. Under the Any rule below, the same percentage is
  // taken of the 2 still open and gives 1.
  EXPECT_EQ(exit_reserved_qty(s, exit), 2);
  s.settings.close_entries_rule = CloseEntriesRule::Any;
  EXPECT_EQ(exit_reserved_qty(s, exit), 1);
  exit.qty = 1.5;
  EXPECT_EQ(exit_reserved_qty(s, exit), 1);
  s.open_trades.clear();
  // The size is removed so that the percentage applies again; with no trade left it has nothing to
  // be taken of, and the reserve is 0.
  exit.qty.reset();
  EXPECT_EQ(exit_covered_quantity(s, exit), 0);
  EXPECT_EQ(exit_reserved_qty(s, exit), 0);
}

TEST(OrderSizingTest, RemainingAfterReservedCountsWholeLots) {
  struct Case {
    std::optional<double> mincontract;
    double open;
    std::vector<double> claims;
    double expected;
  };
  // EXPECT_EQ compares exactly, so the first two rows tell the two ways of counting apart: 3 - 2
  // lots times 0.1 is 0.1, while 0.3 - 0.2 is 0.09999999999999998. Claims above the open quantity
  // give 0 and not a negative rest, and so does a NaN claim.
  const Case cases[] = {
      {0.1, 0.3, {0.1, 0.1}, 0.1},                   // 3 lots less 2 lots, not 0.09999999999999998
      {std::nullopt, 0.3, {0.1, 0.1}, 0.3 - 0.2},    // no constant: plain arithmetic
      {0.1, 0.3, {0.1, 0.35}, 0},                    // a claim that is no whole lot: plain arithmetic
      {0.1, 0.3, {0.5}, 0},
      {1, 5, {}, 5},
      {0.1, 0.3, {0.1, NAN}, 0},
  };
  for (const Case& c : cases) {
    StrategyState s = make_state();
    s.symbol.mincontract = c.mincontract;
    EXPECT_EQ(remaining_after_reserved(s, c.open, c.claims), c.expected) << c.open;
  }
}

TEST(OrderSizingTest, ClampReusedQuantity) {
  StrategyState s = make_state();
  // The next double above 3, the smallest possible excess over the limit. It is kept because it is
  // a whole number of contracts but for rounding; 3.5 is a real excess and is cut to 3.
  double just_above = std::nextafter(3.0, 4.0);
  EXPECT_EQ(clamp_reused_qty(s, just_above, 3), just_above);  // rounding noise is kept
  EXPECT_EQ(clamp_reused_qty(s, 3.5, 3), 3);
  EXPECT_EQ(clamp_reused_qty(s, 2.5, 3), 2);
  // A NaN limit does not cap the size, but the flooring to whole contracts still applies.
  EXPECT_EQ(clamp_reused_qty(s, 2.5, NAN), 2);
  EXPECT_EQ(clamp_reused_qty(s, std::nextafter(2.5, 3.0), 2.5), 2);  // 2.5 is no whole number of contracts
}

TEST(OrderSizingTest, SizedExitOfReusedFillEvents) {
  StrategyState s = position_of_three();
  s.fill_events.push_back(StrategyFillEvent{"L", 1, 3, 2, kLong});
  StrategyOrder exit = exit_order("L");
  exit.qty = 2.5;
  // The list of due exits is empty throughout this test, so no claim of another exit enters and
  // only the size, the position and the fill events decide.
  EXPECT_EQ(exit_fill_quantity(s, exit, {}, 0), 2);  // without fill events of its own: floored
  exit.fill_event_seqs = std::vector<std::uint64_t>{1};
  EXPECT_EQ(exit_fill_quantity(s, exit, {}, 0), 2);  // clamped to what its fill events have left
  // With 3 left the limit no longer binds on 2.5, and what remains is the flooring to 2.
  s.fill_events[0].remaining_qty = 3;
  EXPECT_EQ(exit_fill_quantity(s, exit, {}, 0), 2);
  exit.qty = 2;
  // Now the fill event is the tighter limit: a whole size of 2 is cut to the 1 it has left,
  // although the position still holds 3.
  s.fill_events[0].remaining_qty = 1;
  EXPECT_EQ(exit_fill_quantity(s, exit, {}, 0), 1);
  exit.fill_event_seqs = std::vector<std::uint64_t>{7};  // a trade of another fill: the plain size
  EXPECT_EQ(exit_fill_quantity(s, exit, {}, 0), 2);
}

TEST(OrderSizingTest, OpenQuantityForEntryAtQueueing) {
  struct Case {
    const char* what;
    std::optional<std::uint8_t> version;
    std::optional<double> qty, percent;
    bool pending_same_id;
    bool reusable_pending;
    double expected;
  };
  const Case cases[] = {
      {"half of three", 6, std::nullopt, 50, false, false, 1},
      {"a size above the position", 6, 5, std::nullopt, false, false, 3},
      {"version 5 takes the initial quantity", 5, std::nullopt, 50, false, false, 2},
      {"version 6 takes the initial quantity of a trade cut by a margin call on this bar", 6, std::nullopt, 50,
       false, false, 1},
      {"an unchanged pending exit lends its size", 6, std::nullopt, 50, true, true, 2},
      {"nothing given: everything", 6, std::nullopt, std::nullopt, false, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StrategyState s = make_state({}, c.version);
    OpenTrade t = open_trade(kLong, 3, 100, "L", 1);
    // The initial 4 differs from the open 3 so that a percentage shows its base: half of 4 is 2,
    // while half of 3 is 1.5 and is floored to 1.
    t.initial_qty = 4;
    s.open_trades.push_back(t);
    // The pending order has the exit id "X" and the entry "L" of the call below, and the same
    // percentage. Its size of 2 differs from the 1 that version 6 would work out afresh, so the
    // result shows whether it was reused.
    if (c.pending_same_id) {
      StrategyOrder p = exit_order("L", "X");
      p.qty_percent = 50;
      p.qty = 2;
      // Names the trade with sequence 1, the one open now, which is what makes the pending order's
      // size still valid for reuse.
      if (c.reusable_pending) p.open_trade_seqs = std::vector<std::uint64_t>{1};
      s.pending_orders.push_back(p);
    }
    EXPECT_EQ(open_quantity_for_entry(s, "X", "L", c.qty, c.percent, 0), c.expected);
  }
}

TEST(OrderSizingTest, OpenQuantityForEntryOnAMarginCutTradeAndAgainstOtherClaims) {
  StrategyState s = make_state({}, 6);
  s.bar_index = 4;
  OpenTrade t = open_trade(kLong, 3, 100, "L", 1);
  t.initial_qty = 4;
  // The entry bar equals bar_index, so the margin call falls on the current bar. The 1 contract it
  // took and the 3 still open make up the initial 4.
  t.entry_bar_index = 4;
  t.margin_call_qty_on_entry_bar = 1;
  s.open_trades.push_back(t);
  // The result is a pointer to the element inside open_trades, not to a copy, so adding or
  // removing trades can invalidate it.
  EXPECT_EQ(next_trade_with_id(s, "L", 0), &s.open_trades[0]);
  EXPECT_EQ(open_quantity_for_entry(s, "X", "L", std::nullopt, 50, 0), 2);  // half of the initial 4
  s.settings.calc_on_order_fills = true;
  // With calc_on_order_fills the cut no longer matters: half of the open 3 is 1.5, floored to 1.
  EXPECT_EQ(open_quantity_for_entry(s, "X", "L", std::nullopt, 50, 0), 1);
  s.settings.calc_on_order_fills = false;

  // Another exit of the entry claims 2 of the 3 open.
  StrategyOrder other = exit_order("L", "Y");
  other.qty = 2;
  s.pending_orders.push_back(other);
  // The full percentage is limited by what the other exit leaves: 3 - 2 = 1.
  EXPECT_EQ(open_quantity_for_entry(s, "X", "L", std::nullopt, 100, 0), 1);
  EXPECT_EQ(open_quantity_for_entry(s, "X", "L", std::nullopt, 100, -1), 0);  // issued before the trade

  // The sequences must match the entry's trades exactly: one too many or one missing is a
  // difference. At -1, before the trade's order, the entry has no trades, so the empty list is the
  // one that matches.
  EXPECT_TRUE(same_trade_sequence(s, {1}, "L", 0));
  EXPECT_FALSE(same_trade_sequence(s, {1, 2}, "L", 0));
  EXPECT_FALSE(same_trade_sequence(s, {}, "L", 0));
  EXPECT_TRUE(same_trade_sequence(s, {}, "L", -1));
}

}  // namespace
}  // namespace duru

// The open pass on emulator state: deferral to the close with its trace, stop-limit orders whose stop is
// reached inside the bar, and the ordering of fill candidates.
#include <gtest/gtest.h>

#include <cstdlib>

#include "strategy/fill_candidate_order.hpp"
#include "strategy/open_pass.hpp"
#include "strategy/trade_bookkeeping.hpp"
#include "strategy_fixtures.hpp"

namespace duru {
namespace {

using testing::candle;
using testing::make_state;

constexpr auto kLong = TradeDirection::Long;

// Opens the long while bar_index is -1 and moves the index to 0 only afterwards, so the trade of
// entry "L" belongs to a bar before the one a test runs. The fill event repeats the id, direction,
// 2 and 1 given to the trade, since both describe one fill; a change to one must be made to the
// other.
StrategyState with_long_trade(StrategyDeclaration d = {}) {
  StrategyState s = make_state(d, 5);
  s.symbol.mintick = 0.01;
  s.symbol.mincontract = 1;
  s.bar_index = -1;
  s.fill_counter = 1;
  open_new_trade(s, 100, "L", kLong, 2, 1, -86400000, std::nullopt);
  record_fill_event(s, "L", kLong, 2, 1);
  s.bar_index = 0;
  return s;
}

TEST(OpenPassTest, ClosesOfTheBarWaitForTheCloseWhenOrdersAreProcessedOnClose) {
  StrategyDeclaration d;
  d.process_orders_on_close = true;
  StrategyState s = with_long_trade(d);
  StrategyOrder close;
  close.action = StrategyOrderAction::close("L");
  close.id = "L";
  close.created_at = 0;
  // A copy that differs in created_at alone, so the creation time is the only thing that can
  // decide which of the two closes waits.
  StrategyOrder old_close = close;
  old_close.created_at = -86400000;
  s.pending_orders = {close, old_close};

  // The variable is set just around the call and removed again after it, so the other tests of
  // this process run without the trace.
  setenv("DURU_LOG_EXIT", "", 1);
  ::testing::internal::CaptureStderr();
  apply_pending_orders(s, candle(101, 102, 100, 101, 0), true, std::nullopt);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  unsetenv("DURU_LOG_EXIT");

  // The whole text is compared, so the order of the lines, the indentation and the None/Some
  // spelling all count. Both orders are listed in list order before either is filled, and only the
  // one created at 0 appears again as deferred.
  EXPECT_EQ(trace,
            "APPLY_PENDING_ORDERS bar=0 pending_before=2 process_oc=true\n"
            "  PENDING id=Some(\"L\") action=Discriminant(3) stop=None limit=None created_at=0\n"
            "  PENDING id=Some(\"L\") action=Discriminant(3) stop=None limit=None created_at=-86400000\n"
            "DEFER_TO_CLOSE bar=0 count=1\n"
            "  DEFER id=Some(\"L\") action=Discriminant(3) stop=None limit=None\n");
  // The earlier close filled at the open; the deferred one is back in the list.
  ASSERT_EQ(s.closed_trades.size(), 1u);
  // This candle opens and closes at 101, so the price alone does not tell an open fill from a
  // close fill; the created_at of the order left pending does.
  EXPECT_EQ(s.closed_trades[0].exit_price, 101);
  ASSERT_EQ(s.pending_orders.size(), 1u);
  EXPECT_EQ(s.pending_orders[0].created_at, 0);
}

TEST(OpenPassTest, StopLimitOrdersArmTheirLimitWhereTheStopIsReached) {
  // Each block gets a fresh order, since the pass changes the stop of the one it is given. The
  // limit of 103 lies below the stop of 105, so after the stop the price has to fall back before
  // this buy can fill.
  auto stop_limit = [] {
    StrategyOrder o;
    o.action = StrategyOrderAction::order(kLong, "B", OrderQty::Fixed(1));
    o.id = "B";
    o.stop = 105;
    o.limit = 103;
    o.created_at = -86400000;
    return o;
  };
  {
    SCOPED_TRACE("the limit is not reached after the stop: pending as a limit order");
    StrategyState s = make_state({}, 5);
    s.symbol.mintick = 0.01;
    s.pending_orders = {stop_limit()};
    // The low is nearer to the open than the high, so the path is 100, 95, 110, 108. The stop is
    // reached at 105 on the way up; the price crossed 103 before that, which does not count, and
    // afterwards falls no lower than 108.
    apply_pending_orders(s, candle(100, 110, 95, 108), true, std::nullopt);
    ASSERT_EQ(s.pending_orders.size(), 1u);
    // An armed order loses its stop and keeps the place where it was reached in stop_triggered,
    // which is how it stays pending as a plain limit order.
    EXPECT_FALSE(s.pending_orders[0].stop);
    ASSERT_TRUE(s.pending_orders[0].stop_triggered);
    EXPECT_EQ(s.pending_orders[0].stop_triggered->point.price, 105);
    EXPECT_TRUE(s.open_trades.empty());
  }
  {
    SCOPED_TRACE("the limit is reached later on the path: filled there");
    StrategyState s = make_state({}, 5);
    s.symbol.mintick = 0.01;
    s.pending_orders = {stop_limit()};
    // Only the close differs from the block above: the last leg now runs from 110 down to 100 and
    // passes 103 after the stop, so the order fills at its limit within the same bar.
    apply_pending_orders(s, candle(100, 110, 95, 100), true, std::nullopt);
    EXPECT_TRUE(s.pending_orders.empty());
    ASSERT_EQ(s.open_trades.size(), 1u);
    EXPECT_EQ(s.open_trades[0].entry_price, 103);
  }
}

// Sets only what the ordering tests vary. The order's own stop and limit stay empty even for a
// stop or limit fill point, so a test that needs them sets them on the result. Kinds without a
// case of their own become an exit.
FillCandidate candidate(OrderKind kind, std::uint64_t queue, FillPoint point, std::int64_t created = 0) {
  FillCandidate c;
  c.queue_index = queue;
  c.fill_point = point;
  c.order.created_at = created;
  switch (kind) {
    case OrderKind::Close: c.order.action = StrategyOrderAction::close("L"); break;
    case OrderKind::Order: c.order.action = StrategyOrderAction::order(kLong, "O", OrderQty::Fixed(1)); break;
    case OrderKind::Entry: c.order.action = StrategyOrderAction::entry(kLong, "E", OrderQty::Fixed(1)); break;
    default: c.order.action = StrategyOrderAction::exit("L"); break;
  }
  return c;
}

TEST(OpenPassTest, FillCandidateOrdering) {
  const FillPoint open{0, 0, 100, FillTrigger::Market};
  // Shares segment 1 and fraction 0.5 with limit_low, so their place on the path ties and a later
  // rule has to decide between them.
  const FillPoint stop_later{1, 0.5, 104, FillTrigger::Stop};
  const FillPoint limit_low{1, 0.5, 103, FillTrigger::Limit};
  const FillPoint not_reached = FillPoint::not_reached();
  struct Case {
    const char* name;
    CloseEntriesRule rule;
    FillCandidate a, b;
    int expected;  // sign of compare(a, b)
  };
  FillCandidate limit_order = candidate(OrderKind::Order, 1, limit_low);
  limit_order.order.limit = 103;
  // Queued after limit_order (2 against 1) with the same fill point and creation time, so it can
  // come first only because it is a close.
  FillCandidate close_same = candidate(OrderKind::Close, 2, limit_low);
  FillCandidate stop_order = candidate(OrderKind::Order, 0, stop_later);
  stop_order.order.stop = 104;
  const Case cases[] = {
      {"a market fill at the open before a stop reached later", CloseEntriesRule::Fifo,
       candidate(OrderKind::Order, 5, open), stop_order, -1},
      {"reached before not reached", CloseEntriesRule::Fifo, candidate(OrderKind::Order, 5, open),
       candidate(OrderKind::Order, 0, not_reached), -1},
      {"ANY: equal place, the lower price first before creation time", CloseEntriesRule::Any,
       candidate(OrderKind::Order, 3, limit_low, 5), candidate(OrderKind::Order, 1, stop_later, 0), -1},
      {"FIFO: equal place, creation time first", CloseEntriesRule::Fifo,
       candidate(OrderKind::Order, 3, limit_low, 5), candidate(OrderKind::Order, 1, stop_later, 0), 1},
      {"FIFO: a close before a limit order at the same point", CloseEntriesRule::Fifo, limit_order, close_same, 1},
      {"not reached keep their queue order", CloseEntriesRule::Fifo, candidate(OrderKind::Order, 4, not_reached),
       candidate(OrderKind::Order, 2, not_reached), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrategyDeclaration d;
    d.close_entries_rule = c.rule;
    StrategyState s = make_state(d, 5);
    // The tables are built from the same state and the same two candidates that are compared,
    // because the rule under test reaches the comparison through them.
    const FillOrderTables tables = build_fill_order_tables(s, {c.a, c.b});
    const int got = compare_fill_candidates(c.a, c.b, tables);
    EXPECT_EQ(got < 0 ? -1 : got > 0 ? 1 : 0, c.expected);
    // Swapping the arguments must flip the sign; a sort given a comparison without this property
    // has no defined order.
    const int back = compare_fill_candidates(c.b, c.a, tables);
    EXPECT_EQ(back < 0 ? -1 : back > 0 ? 1 : 0, -c.expected);
  }
}

TEST(OpenPassTest, EntryAndCloseOfTheOtherSideKeepTheirQueueOrder) {
  StrategyState s = with_long_trade();
  // Queued first, the entry stays first although a close's class would go before it.
  FillCandidate entry = candidate(OrderKind::Entry, 0, FillPoint{0, 0, 100, FillTrigger::Market});
  entry.order.action.direction = TradeDirection::Short;
  FillCandidate close = candidate(OrderKind::Close, 1, FillPoint{0, 0, 100, FillTrigger::Market});
  // Listed against the queue order, so the test fails if the sort leaves the list as it is.
  std::vector<FillCandidate> list = {close, entry};
  sort_fill_candidates(list, 0, build_fill_order_tables(s, list));
  EXPECT_EQ(list[0].queue_index, 0u);
  EXPECT_EQ(list[1].queue_index, 1u);
}

}  // namespace
}  // namespace duru

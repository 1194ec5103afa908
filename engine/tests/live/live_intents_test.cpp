// The intents of live bars and the exchange fills matched against them, watched through live sessions of
// small strategies.
#include "live/live_intents.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "live/live_fill_matching.hpp"
#include "live_session_fixture.hpp"

namespace duru {
namespace {

using testing::close_fill;
using testing::describe;
using testing::entry_fill;
using testing::hour_candle;
using testing::hour_candles;
using testing::kDay0;
using testing::kHourMs;
using testing::start_session;

// Scripts run with pyramiding=0 unless the caller says more. The extra text goes straight after
// that argument, so it must bring its own leading comma, as in ", default_qty_type=strategy.cash".
std::string header(const std::string& extra = "") {
  return "//@version=5\nstrategy(\"t\", pyramiding=0" + extra + ")\n";
}

// The intents of the next bar, or "error: " and the message.
std::string push(LiveSession& s, const Candle& c) {
  // Moves the session on by one bar, so the order of push calls within a test matters. A bar
  // without intents gives an empty string, which is how the tests state that nothing was emitted.
  auto intents = live_push_bar(s, c);
  return intents ? describe(*intents) : "error: " + intents.error().message();
}

// Feeds one exchange fill to the session without moving to another bar, and gives "ok" or the
// refusal as text.
std::string apply(LiveSession& s, LiveFill fill) {
  Status done = live_apply_fills(s, std::move(fill));
  return done ? "ok" : "error: " + done.error().message();
}

// Intent ids read as the bar's time, a colon and a running number. This is the time part for the
// hour 1 candle, the first bar pushed in most tests here.
const std::string kH1 = std::to_string(kDay0 + kHourMs);

// An order the script repeats on each bar is emitted only when it differs from what already
// stands. The running number belongs to the session and not to the bar: bar 1 uses 1 and 2, bar 2
// uses none, bar 3 goes on with 3.
TEST(LiveIntents, RepeatedOrdersEmitOnceAndChangesReEmit) {
  const std::string script = header() +
                             "lim = close > 100 ? 98.0 : 99.0\n"
                             "strategy.entry(\"L\", strategy.long, limit=lim)\n"
                             "strategy.exit(\"X\", \"L\", stop=90, limit=110)\n";
  auto s = start_session(script, hour_candles(0, 1, 100));
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(push(*s, hour_candle(1, 100)), kH1 + ":1 entry L long 1 99; " + kH1 + ":2 bracket X L 90 110");
  EXPECT_EQ(push(*s, hour_candle(2, 100)), "");
  // A new limit re-emits the entry under the same id; the bracket stands.
  const std::string h3 = std::to_string(kDay0 + 3 * kHourMs);
  // The close of 101 is above 100, so lim moves from 99 to 98 while the bracket's 90 and 110 stay
  // as they were.
  EXPECT_EQ(push(*s, hour_candle(3, 101)), h3 + ":3 entry L long 1 98");
  // The exchange cancelled the entry while flat: entry and bracket are forgotten and emitted again.
  ASSERT_TRUE(live_cancel_entry(*s, "L"));
  ASSERT_TRUE(live_cancel_entry(*s, "L"));  // nothing left to clear
  const std::string h4 = std::to_string(kDay0 + 4 * kHourMs);
  // The script's orders are the same as on the bar before; they appear again only because the
  // cancel cleared the record of them. The numbering goes on at 4 and 5.
  EXPECT_EQ(push(*s, hour_candle(4, 101)), h4 + ":4 entry L long 1 98; " + h4 + ":5 bracket X L 90 110");
  EXPECT_EQ(live_cancel_entry(*s, "").error().message(), "live cancellation requires a Duru entry ID");
}

// These refusals come from running a bar, not from check_live_features: the session starts in
// every row, even the one with strategy.order, and the error appears with the first pushed bar.
// From then on the session takes no more bars, active or inactive, and gives one fixed message
// instead.
TEST(LiveIntents, OrdersTheLiveSideCannotReproduceFailTheSession) {
  const struct {
    const char* body;
    const char* message;
  } cases[] = {
      {"strategy.order(\"O\", strategy.long)", "live unsupported strategy.order"},
      {"strategy.entry(\"L\", strategy.long, stop=120)", "live unsupported stop/stop-limit entry"},
      {"strategy.entry(\"L\", strategy.long, qty=0.000001)", "live invalid entry quantity"},
      {"strategy.entry(\"L\", strategy.long, limit=-5)", "live invalid entry limit"},
      {"strategy.entry(\"A\", strategy.long)\nstrategy.entry(\"B\", strategy.long)",
       "live unsupported multiple pending entry IDs"},
      {"strategy.exit(\"X\", stop=90)", "live bracket requires a single known entry ID"},
      {"strategy.entry(\"L\", strategy.long)\nstrategy.exit(\"X\", \"L\", stop=0)", "live invalid bracket price"},
      {"strategy.entry(\"L\", strategy.long)\nstrategy.exit(\"X\", \"L\", profit=10, loss=10)",
       "live bracket requires fixed stop/limit"},
      {"strategy.entry(\"L\", strategy.long)\nstrategy.exit(\"X\", \"L\", stop=close - 10)\n"
       "strategy.exit(\"Y\", \"L\", stop=80)",
       "live unsupported multiple/repriced brackets; cancel the fixed bracket first"},
  };
  for (const auto& c : cases) {
    auto s = start_session(header() + c.body + "\n", hour_candles(0, 1, 100));
    ASSERT_TRUE(s) << c.body << ": " << s.error().message();
    EXPECT_EQ(push(*s, hour_candle(1, 100)), std::string("error: ") + c.message) << c.body;
    // The flag is what makes the failure lasting. The next bar is refused with the general message
    // and no longer with the message of the row.
    ASSERT_TRUE(s->failed);
    EXPECT_EQ(push(*s, hour_candle(2, 100)), "error: live session failed; create a new reconciled session");
    Status inactive = live_push_inactive_bars(*s, hour_candle(2, 100));
    ASSERT_FALSE(inactive);
    EXPECT_EQ(inactive.error().message(), "live session failed; create a new reconciled session");
    // Fills, cancels and the figures are still served.
    EXPECT_TRUE(live_cancel_entry(*s, "L"));
    // No fill was applied, so the equity is still the starting capital.
    EXPECT_EQ(live_equity(*s), 1000000.0);
  }
  // A repriced bracket is refused on the bar that moves it.
  auto s = start_session(header() + "strategy.entry(\"L\", strategy.long)\nstrategy.exit(\"X\", \"L\", stop=close - 10)\n",
                         hour_candles(0, 1, 100));
  ASSERT_TRUE(s);
  // The stop is close - 10, so 90 at a close of 100. The dashes stand for the market entry's
  // missing limit and the bracket's missing limit.
  EXPECT_EQ(push(*s, hour_candle(1, 100)), kH1 + ":1 entry L long 1 -; " + kH1 + ":2 bracket X L 90 -");
  EXPECT_EQ(push(*s, hour_candle(2, 100)), "");
  // The close of 101 moves the stop to 91. The bar before kept the close at 100, so the same stop
  // of 90 was repeated and passed in silence.
  EXPECT_EQ(push(*s, hour_candle(3, 101)),
            "error: live unsupported multiple/repriced brackets; cancel the fixed bracket first");
}

// Follows one position from entry to flat. The position and equity change through fills and
// prices, not through emitted intents, and a refused fill leaves no trace: t1 and t2 are each
// refused first and then accepted under the same trade id.
TEST(LiveIntents, FillsOpenAndCloseTheLivePosition) {
  const std::string script = header() +
                             "strategy.entry(\"L\", strategy.long)\n"
                             "if strategy.position_size > 0\n"
                             "    strategy.close(\"L\")\n";
  auto s = start_session(script, hour_candles(0, 1, 100));
  ASSERT_TRUE(s);
  EXPECT_EQ(push(*s, hour_candle(1, 100)), kH1 + ":1 entry L long 1 -");
  const std::int64_t h1 = kDay0 + kHourMs;
  // The bound is inclusive: one millisecond before the bar's time is refused, while the same fill
  // at exactly h1 is taken on the next line.
  EXPECT_EQ(apply(*s, entry_fill("t1", 1, 100, h1 - 1)), "error: live fill predates the current evaluated chart bar");
  EXPECT_EQ(apply(*s, entry_fill("t1", 1, 100, h1, "L", TradeDirection::Long, 1)), "ok");
  EXPECT_EQ(apply(*s, entry_fill("t1", 1, 100, h1, "L", TradeDirection::Long, 1)), "ok");  // the same fill again
  // Only the fee differs from the recorded t1, 2 against 1, and that is enough for a conflict. The
  // exact repeat above was accepted and, as the quantity of 1 below shows, not counted twice.
  EXPECT_EQ(apply(*s, entry_fill("t1", 1, 100, h1, "L", TradeDirection::Long, 2)),
            "error: live conflicting duplicate trade_id t1");
  EXPECT_EQ(live_position_quantity(*s), 1.0);
  EXPECT_EQ(live_equity(*s), 1000000.0 - 1);  // the entry fee counts at once
  const std::string h2 = std::to_string(kDay0 + 2 * kHourMs);
  EXPECT_EQ(push(*s, hour_candle(2, 110)), h2 + ":2 close L");
  // One unit bought at 100 and marked at the bar's close of 110 gains 10, less the entry fee of 1.
  EXPECT_EQ(live_equity(*s), 1000000.0 - 1 + 10);
  EXPECT_EQ(push(*s, hour_candle(3, 110)), "");  // the close is outstanding
  const std::int64_t h3 = kDay0 + 3 * kHourMs;
  // A close fill carries the direction of the position it closes, not the side of the closing
  // order, so Short does not match a long position.
  EXPECT_EQ(apply(*s, close_fill("t2", 0.4, 120, h3, "L", TradeDirection::Short)),
            "error: live close fill does not match Duru entry/direction");
  EXPECT_EQ(apply(*s, close_fill("t2", 1.1, 120, h3)), "error: live close fill exceeds actual position");
  // Half the position at 120 with a fee of 0.5: gross 10, half the entry fee 0.5, profit 9.
  EXPECT_EQ(apply(*s, close_fill("t2", 0.5, 120, h3, "L", TradeDirection::Long, 0.5)), "ok");
  EXPECT_EQ(live_closed_trade_count(*s), 1u);
  ASSERT_EQ(live_session_open_trades(*s).size(), 1u);
  EXPECT_EQ(live_session_open_trades(*s)[0].quantity, 0.5);
  // 9 is realised. The half still open carries the other 0.5 of the entry fee and gains 0.5 * (110
  // - 100) = 5, because it is marked at the last bar's close and not at the fill price of 120.
  EXPECT_EQ(live_equity(*s), 1000000.0 + 9 - 0.5 + 5);
  EXPECT_EQ(s->emulator->state.closed_trades[0].exit_time, h3);
  EXPECT_EQ(apply(*s, close_fill("t3", 0.5, 120, h3)), "ok");
  EXPECT_EQ(live_position_quantity(*s), -0.0);
  // The comparison above cannot tell -0.0 from 0.0, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(live_position_quantity(*s)));
  EXPECT_EQ(apply(*s, close_fill("t4", 0.5, 120, h3)), "error: live close fill has no open position");
  // Going flat must drop the admitted entry; while it stands, a repeated entry order for L emits
  // nothing.
  EXPECT_FALSE(s->engine->live_bridge->admitted_entry);
  // Flat again: the entry is emitted anew.
  const std::string h4 = std::to_string(kDay0 + 4 * kHourMs);
  EXPECT_EQ(push(*s, hour_candle(4, 120)), h4 + ":3 entry L long 1 -");
  // The second half gained 0.5 * (120 - 100) = 10 less the remaining entry fee of 0.5, and its
  // close had no fee, hence 9.5 on top of the 9.
  EXPECT_EQ(live_equity(*s), 1000000.0 + 9 + 9.5);
}

// A close whose exchange order ended without closing anything is withdrawn, and the strategy's next close is
// handed out again; one named for another entry, or arriving while flat, changes nothing.
TEST(LiveIntents, ACloseThatEndedUnfilledIsHandedOutAgain) {
  // The script asks for the close on each bar in position, so whether a close is emitted depends
  // only on the bridge's memory of an outstanding one.
  const std::string script = header() +
                             "strategy.entry(\"L\", strategy.long)\n"
                             "if strategy.position_size > 0\n"
                             "    strategy.close(\"L\")\n";
  auto s = start_session(script, hour_candles(0, 1, 100));
  ASSERT_TRUE(s);
  ASSERT_EQ(push(*s, hour_candle(1, 100)), kH1 + ":1 entry L long 1 -");
  ASSERT_EQ(apply(*s, entry_fill("t1", 1, 100, kDay0 + kHourMs)), "ok");
  const auto bar = [](std::int64_t hour) { return std::to_string(kDay0 + hour * kHourMs); };
  ASSERT_EQ(push(*s, hour_candle(2, 100)), bar(2) + ":2 close L");
  EXPECT_EQ(push(*s, hour_candle(3, 100)), "");
  EXPECT_EQ(live_cancel_close(*s, "").error().message(), "live cancellation requires a Duru entry ID");
  // A cancel for an unknown entry still succeeds; the silent bar after it proves that the close of
  // L stayed outstanding.
  ASSERT_TRUE(live_cancel_close(*s, "M"));
  EXPECT_EQ(push(*s, hour_candle(4, 100)), "");
  ASSERT_TRUE(live_cancel_close(*s, "L"));
  EXPECT_EQ(push(*s, hour_candle(5, 100)), bar(5) + ":3 close L");
  EXPECT_EQ(push(*s, hour_candle(6, 100)), "");
  // The entry stays the position's: the withdrawn close does not let the entry out again.
  EXPECT_EQ(s->engine->live_bridge->admitted_entry->entry_id, "L");
  ASSERT_EQ(apply(*s, close_fill("t2", 1, 100, kDay0 + 6 * kHourMs)), "ok");
  ASSERT_TRUE(live_cancel_close(*s, "L"));  // a late word of the withdrawn close, while flat
  EXPECT_FALSE(s->engine->live_bridge->close_requested);
  EXPECT_EQ(push(*s, hour_candle(7, 100)), bar(7) + ":4 entry L long 1 -");
}

// A fill must agree with the admitted entry in id, direction, exchange order and remaining
// quantity. The first accepted fill ties the entry to its exchange order, which is why "o2" is
// refused afterwards.
TEST(LiveIntents, EntryFillsAreMatchedAgainstTheAdmittedEntry) {
  auto s = start_session(header() + "strategy.entry(\"L\", strategy.long)\n", hour_candles(0, 1, 100));
  ASSERT_TRUE(s);
  const std::int64_t h1 = kDay0 + kHourMs;
  // The session has run its warm-up only, and no bar was pushed yet, so there is no admitted entry
  // to match.
  EXPECT_EQ(apply(*s, entry_fill("t0", 1, 100, h1)), "error: live entry fill has no emitted entry intent");
  ASSERT_EQ(push(*s, hour_candle(1, 100)), kH1 + ":1 entry L long 1 -");
  EXPECT_EQ(apply(*s, entry_fill("t1", 0.5, 100, h1, "M")),
            "error: live entry fill does not match admitted Duru entry/direction");
  EXPECT_EQ(apply(*s, entry_fill("t1", 0.5, 100, h1)), "ok");
  EXPECT_EQ(apply(*s, entry_fill("t2", 0.5, 100, h1, "L", TradeDirection::Long, 0, "o2")),
            "error: live entry fill exchange order does not match admitted lifecycle");
  // 0.5 is already filled, so another 0.6 would make 1.1 against an admitted quantity of 1.
  EXPECT_EQ(apply(*s, entry_fill("t2", 0.6, 100, h1)), "error: live entry fill exceeds admitted quantity");
  // Within the tolerance of the admitted quantity.
  EXPECT_EQ(apply(*s, entry_fill("t2", 0.5 * (1 + 0x1p-50), 102, h1)), "ok");
  ASSERT_EQ(live_session_open_trades(*s).size(), 1u);
  // Both fills merge into one open trade priced at the quantity-weighted average, close to 101.
  // The comparison is exact, so the order of the operations in this expression matters.
  EXPECT_EQ(live_session_open_trades(*s)[0].entry_price, (102 * 0.5 * (1 + 0x1p-50) + 0.5 * 100) /
                                                             (0.5 + 0.5 * (1 + 0x1p-50)));
  // The pending entry of a fully filled entry is gone.
  for (const StrategyOrder& o : s->emulator->state.pending_orders) EXPECT_NE(o.kind(), OrderKind::Entry);
}

// The quantity is 1000 divided by the close: 10 at 100, then 8 at 125. After a partial fill of 4,
// closes of 200 and 50 would ask for 5 and 20, but the entry keeps its size and the session does
// not fail.
TEST(LiveIntents, CashSizedEntriesFollowThePriceUntilFilled) {
  auto s = start_session(header(", default_qty_type=strategy.cash, default_qty_value=1000") +
                             "strategy.entry(\"L\", strategy.long)\n",
                         hour_candles(0, 1, 100));
  ASSERT_TRUE(s);
  EXPECT_EQ(push(*s, hour_candle(1, 100)), kH1 + ":1 entry L long 10 -");
  const std::string h2 = std::to_string(kDay0 + 2 * kHourMs);
  EXPECT_EQ(push(*s, hour_candle(2, 125)), h2 + ":2 entry L long 8 -");
  EXPECT_EQ(apply(*s, entry_fill("t1", 4, 125, kDay0 + 2 * kHourMs)), "ok");
  EXPECT_EQ(push(*s, hour_candle(3, 200)), "");
  EXPECT_EQ(push(*s, hour_candle(4, 50)), "");
  EXPECT_FALSE(s->failed);
}

TEST(LiveIntents, ReversalRetiresThePartlyFilledEntry) {
  const std::string script = header() +
                             "if close < 105\n"
                             "    strategy.entry(\"L\", strategy.long, qty=2)\n"
                             "else\n"
                             "    strategy.entry(\"S\", strategy.short)\n"
                             "strategy.close_all()\n";
  auto s = start_session(script, hour_candles(0, 1, 100));
  ASSERT_TRUE(s);
  EXPECT_EQ(push(*s, hour_candle(1, 100)), kH1 + ":1 entry L long 2 -");
  EXPECT_EQ(apply(*s, entry_fill("t1", 1, 100, kDay0 + kHourMs)), "ok");
  // The short entry reverses: it is emitted with the close requested, so close_all adds nothing.
  const std::string h2 = std::to_string(kDay0 + 2 * kHourMs);
  // The short entry takes the place of L as the admitted entry, while L moves to retired_entries
  // under its exchange order id "o1", so that its late fills can still be found.
  EXPECT_EQ(push(*s, hour_candle(2, 106)), h2 + ":2 entry S short 1 -");
  const LiveBridge& bridge = *s->engine->live_bridge;
  EXPECT_TRUE(bridge.close_requested);
  ASSERT_EQ(bridge.retired_entries.count("o1"), 1u);
  // A late fill of the old order goes to the retired entry, not to the short one.
  EXPECT_EQ(apply(*s, entry_fill("t2", 1, 101, kDay0 + 2 * kHourMs)), "ok");
  EXPECT_EQ(bridge.retired_entries.at("o1").filled_quantity, 2.0);
  EXPECT_EQ(bridge.admitted_entry->entry_id, "S");
  // The late fill adds to the long position, from 1 to 2; the short entry has no fill yet.
  EXPECT_EQ(live_position_quantity(*s), 2.0);
}

TEST(LiveIntents, AnEntryFillOpeningAPositionClearsAStaleCloseRequest) {
  auto s = start_session(header() +
                             "strategy.entry(\"L\", strategy.long)\n"
                             "if strategy.position_size > 0\n"
                             "    strategy.close(\"L\")\n",
                         hour_candles(0, 1, 100));
  ASSERT_TRUE(s);
  ASSERT_EQ(push(*s, hour_candle(1, 100)), kH1 + ":1 entry L long 1 -");
  // A close request left over while flat would silence every close of the next position.
  s->engine->live_bridge->close_requested = true;
  EXPECT_EQ(apply(*s, entry_fill("t1", 1, 100, kDay0 + kHourMs)), "ok");
  EXPECT_FALSE(s->engine->live_bridge->close_requested);
  const std::string h2 = std::to_string(kDay0 + 2 * kHourMs);
  // Had the stale request survived the entry fill, this bar would give an empty string.
  EXPECT_EQ(push(*s, hour_candle(2, 100)), h2 + ":2 close L");
}

// The script places no orders, so the admitted entry and the emitted order are set by hand and
// collect_live_intents is called directly. The entry is admitted for 1 and filled for 1, and the
// order asks for 3 under the same id.
TEST(LiveIntents, AFullyFilledEntryAskedAgainIsAlreadyWorking) {
  auto s = start_session(header() + "x = 1\n", hour_candles(0, 1, 100));
  ASSERT_TRUE(s);
  LiveBridge& bridge = *s->engine->live_bridge;
  bridge.admitted_entry = AdmittedEntry{std::nullopt, "L", "o1", 1, 1, TradeDirection::Long, true};
  StrategyOrder order;
  order.id = "L";
  order.action = StrategyOrderAction::entry(TradeDirection::Long, "L", OrderQty::Fixed(3));
  order.limit = 95;
  s->emulator->state.emitted_orders.emplace_back(order);
  auto intents = collect_live_intents(*s->engine);
  ASSERT_TRUE(intents) << intents.error().message();
  EXPECT_TRUE(intents->empty());
  // The request for 3 must not overwrite the admitted quantity that fills are measured against.
  EXPECT_EQ(bridge.admitted_entry->admitted_quantity, 1.0);
  // Partly filled, the same resize is refused.
  bridge.admitted_entry->filled_quantity = 0.5;
  s->emulator->state.emitted_orders.emplace_back(order);
  intents = collect_live_intents(*s->engine);
  ASSERT_FALSE(intents);
  EXPECT_EQ(intents.error().message(), "live unsupported resizing a partially filled entry");
}

TEST(LiveIntents, ABracketMustTargetTheLiveEntry) {
  // The emulator queues no exit for an entry it does not know, so the bridge is asked directly.
  auto s = start_session(header() + "x = 1\n", hour_candles(0, 1, 100));
  ASSERT_TRUE(s);
  s->engine->live_bridge->admitted_entry = AdmittedEntry{std::nullopt, "L", std::nullopt, 1, 0, TradeDirection::Long, true};
  StrategyOrder exit;
  exit.id = "X";
  exit.action = StrategyOrderAction::exit(std::string("M"));
  exit.stop = 90;
  s->emulator->state.emitted_orders.emplace_back(exit);
  auto intents = collect_live_intents(*s->engine);
  ASSERT_FALSE(intents);
  EXPECT_EQ(intents.error().message(), "live bracket targets an unknown entry ID");
  // Now the exit names no entry and has no id of its own. The missing id is what gets reported,
  // not the missing target.
  exit.action = StrategyOrderAction::exit(std::nullopt);
  exit.id.reset();
  s->emulator->state.emitted_orders.emplace_back(exit);
  intents = collect_live_intents(*s->engine);
  ASSERT_FALSE(intents);
  EXPECT_EQ(intents.error().message(), "live bracket requires exit ID");
}

// A close of 101 reaches only the first cancel, while 201 reaches both.
TEST(LiveIntents, ScriptCancelsWithdrawWhatWasEmitted) {
  const std::string script = header() +
                             "strategy.entry(\"L\", strategy.long, limit=99)\n"
                             "if close > 100\n"
                             "    strategy.cancel(\"L\")\n"
                             "if close > 200\n"
                             "    strategy.cancel_all()\n";
  auto s = start_session(script, hour_candles(0, 1, 100));
  ASSERT_TRUE(s);
  EXPECT_EQ(push(*s, hour_candle(1, 100)), kH1 + ":1 entry L long 1 99");
  const std::string h2 = std::to_string(kDay0 + 2 * kHourMs);
  // The script places L again and cancels it within the same bar, so only the cancel goes out.
  EXPECT_EQ(push(*s, hour_candle(2, 101)), h2 + ":2 cancel L");
  const std::string h3 = std::to_string(kDay0 + 3 * kHourMs);
  // The cancel also cleared the record of the entry, so the unchanged order is emitted again under
  // a new number.
  EXPECT_EQ(push(*s, hour_candle(3, 100)), h3 + ":3 entry L long 1 99");
  const std::string h4 = std::to_string(kDay0 + 4 * kHourMs);
  EXPECT_EQ(push(*s, hour_candle(4, 201)), h4 + ":4 cancel L; " + h4 + ":5 cancel_all");
}

// The entry is 2 units at 100, marked at 110 and then at 95. The excursions are per unit, +10 and
// -5, while the equity figures count both units: the peak is 1000000 + 2 * 10, and the fall below
// the start is 2 * 5.
TEST(LiveIntents, MarkToMarketMovesTheExtremes) {
  auto s = start_session(header() + "strategy.entry(\"L\", strategy.long, qty=2)\n", hour_candles(0, 1, 100));
  ASSERT_TRUE(s);
  ASSERT_EQ(push(*s, hour_candle(1, 100)), kH1 + ":1 entry L long 2 -");
  ASSERT_EQ(apply(*s, entry_fill("t1", 2, 100, kDay0 + kHourMs)), "ok");
  ASSERT_EQ(push(*s, hour_candle(2, 110)), "");
  ASSERT_EQ(push(*s, hour_candle(3, 95)), "");
  const StrategyState& state = s->emulator->state;
  const OpenTrade& t = state.open_trades.front();
  ASSERT_TRUE(t.excursion);
  EXPECT_EQ(t.excursion->best_unit_profit, 10.0);
  EXPECT_EQ(t.excursion->worst_unit_profit, -5.0);
  EXPECT_EQ(state.risk_equity_peak, 1000020.0);
  EXPECT_EQ(state.max_runup, 20.0);
  EXPECT_EQ(state.max_drawdown, 10.0);  // from the realised 1000000 to 999990
}

}  // namespace
}  // namespace duru

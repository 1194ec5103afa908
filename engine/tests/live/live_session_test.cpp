// The live session's bar, inactive-bar, fill and cancel rules, and what creation checks before the engine is
// built.
#include "live/live_session.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "builtins/log/log_builtins.hpp"
#include "live_session_fixture.hpp"
#include "requests/requested_state.hpp"

namespace duru {
namespace {

using testing::entry_fill;
using testing::hour_candle;
using testing::hour_candles;
using testing::kDay0;
using testing::kHourMs;
using testing::start_session;

// The entry runs on every bar, yet an unfilled or filled "L" yields no second intent, so the tests
// below expect "1 intents" on the first live bar and "0 intents" afterwards. Creation refuses a
// declaration without pyramiding=0.
const std::string kScript = "//@version=5\nstrategy(\"t\", pyramiding=0)\nstrategy.entry(\"L\", strategy.long)\n";

// Folds a refusal and a success into one string, so that a single comparison covers both the
// message and the number of intents. What the intents contain is not checked through this helper.
std::string push(LiveSession& s, const Candle& c) {
  auto intents = live_push_bar(s, c);
  if (!intents) return "error: " + intents.error().message();
  return std::to_string(intents->size()) + " intents";
}

TEST(LiveSession, OnlyTheExactNextBarIsAccepted) {
  auto s = start_session(kScript, hour_candles(0, 11, 100));  // the last warm-up candle opens at 10:00
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(push(*s, hour_candle(11, 100)), "1 intents");
  EXPECT_EQ(push(*s, hour_candle(11, 100)), "0 intents");  // a repeat changes nothing
  // Same open time and prices as the accepted bar, but volume 11 instead of 10, which is enough to
  // make it a conflict rather than a repeat.
  EXPECT_EQ(push(*s, hour_candle(11, 100, 11)), "error: live duplicate timestamp has different OHLCV");
  // Hour 12 is due after hour 11, so hour 13 leaves a gap of one bar and is refused instead of
  // being filled in.
  EXPECT_EQ(push(*s, hour_candle(13, 100)), "error: live missing chart bar: historical catchup is not supported");
  EXPECT_EQ(push(*s, hour_candle(9, 100)), "error: live out-of-order/historical catchup bar rejected");
  // Hour 12 is the bar the session waits for, so its time is fine and only the zero low can cause
  // the refusal.
  Candle bad = hour_candle(12, 100);
  bad.low = 0;
  EXPECT_EQ(push(*s, bad), "error: live candle must contain finite, positive, consistent OHLC and nonnegative volume");
  // A refused bar must not mark the session as failed: hour 12 is still accepted right after four
  // refusals.
  EXPECT_FALSE(s->failed);
  EXPECT_EQ(push(*s, hour_candle(12, 100)), "0 intents");
  // 11 warm-up candles plus hours 11 and 12 make 13; neither the repeat nor the refused bars were
  // stored.
  EXPECT_EQ(s->engine->candles.size(), 13u);
}

TEST(LiveSession, CandleValidity) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The fields are time, open, high, low, close, volume. Each invalid row breaks one rule and
  // keeps the others, so a row that passes by mistake points at the missing check. The valid rows
  // cover zero volume and a flat candle, where all four prices are equal.
  const struct {
    Candle candle;
    bool valid;
  } cases[] = {
      {{0, 10, 12, 9, 11, 0}, true},
      {{0, 10, 10, 10, 10, 5}, true},
      {{0, 10, 12, 0, 11, 1}, false},     // low not above 0
      {{0, 10, 10.5, 9, 11, 1}, false},   // high below close
      {{0, 10, 12, 10.5, 11, 1}, false},  // low above open
      {{0, 10, 12, 9, 11, -1}, false},    // negative volume
      {{0, nan, 12, 9, 11, 1}, false},
      {{0, 10, 12, 9, 11, std::numeric_limits<double>::infinity()}, false},
  };
  // The time is 0 in every row, so high and low are printed to tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(validate_live_candle(c.candle), c.valid) << c.candle.high << " " << c.candle.low;
}

TEST(LiveSession, InactiveBarsAcceptGapsAndEmitNothing) {
  const std::string script = "//@version=5\nstrategy(\"t\", pyramiding=0)\nvar n = 0\nn += 1\n"
                             "strategy.entry(\"L\", strategy.long)\n";
  auto s = start_session(script, hour_candles(0, 2, 100));
  ASSERT_TRUE(s);
  ASSERT_TRUE(live_push_inactive_bars(*s, hour_candle(5, 100)));  // three hours on: no gap rule
  ASSERT_TRUE(live_push_inactive_bars(*s, hour_candle(5, 100)));  // a repeat
  EXPECT_EQ(live_push_inactive_bars(*s, hour_candle(5, 100, 1)).error().message(),
            "live duplicate timestamp has different OHLCV");
  // Hour 4 was skipped by the jump from hour 1 to hour 5. Gaps are allowed, but a skipped bar
  // cannot be delivered later.
  EXPECT_EQ(live_push_inactive_bars(*s, hour_candle(4, 100)).error().message(),
            "live inactive bars must be strictly increasing");
  // The script kept up with the chart, and its entry of the inactive bar left nothing behind.
  EXPECT_EQ(s->engine->candles.size(), 3u);
  // The script calls strategy.entry on the inactive bar too. Both lists must be empty afterwards,
  // so that the order is neither waiting to fill nor remembered as already sent.
  EXPECT_TRUE(s->emulator->state.pending_orders.empty());
  EXPECT_TRUE(s->emulator->state.emitted_orders.empty());
  // Hour 6 directly follows the inactive hour 5, so the next-bar rule counts from the last
  // inactive bar. The entry is sent as a new intent.
  EXPECT_EQ(push(*s, hour_candle(6, 100)), "1 intents");
}

TEST(LiveSession, FillsAreCheckedBeforeTheyAreMatched) {
  auto s = start_session(kScript, {});
  ASSERT_TRUE(s);
  // This is the open time of the bar pushed below, the earliest timestamp a fill may then carry:
  // h1 passes and h1 - 1 is refused.
  const std::int64_t h1 = kDay0 + kHourMs;
  // Without any chart bar every fill predates the evaluated bar.
  EXPECT_EQ(live_apply_fills(*s, entry_fill("t1", 1, 100, h1)).error().message(),
            "live fill predates the current evaluated chart bar");
  EXPECT_EQ(push(*s, hour_candle(1, 100)), "1 intents");  // the first bar may come at any time
  const double inf = std::numeric_limits<double>::infinity();
  // Every row starts from the fill accepted at the end of this test and spoils one thing: an empty
  // trade, entry or order ID, a zero quantity, a negative price, an infinite fee, or a time 1 ms
  // too early.
  const struct {
    LiveFill fill;
    const char* message;
  } refused[] = {
      {entry_fill("", 1, 100, h1), "live fills require stable trade, exchange order and Duru entry IDs"},
      {entry_fill("t1", 1, 100, h1, ""), "live fills require stable trade, exchange order and Duru entry IDs"},
      {entry_fill("t1", 1, 100, h1, "L", TradeDirection::Long, 0, ""),
       "live fills require stable trade, exchange order and Duru entry IDs"},
      {entry_fill("t1", 0, 100, h1), "live fill quantity/price must be finite and positive; fee must be finite"},
      {entry_fill("t1", 1, -1, h1), "live fill quantity/price must be finite and positive; fee must be finite"},
      {entry_fill("t1", 1, 100, h1, "L", TradeDirection::Long, inf),
       "live fill quantity/price must be finite and positive; fee must be finite"},
      {entry_fill("t1", 1, 100, h1 - 1), "live fill predates the current evaluated chart bar"},
  };
  for (const auto& c : refused) EXPECT_EQ(live_apply_fills(*s, c.fill).error().message(), c.message);
  // A refused fill must leave no record, otherwise its trade ID "t1" would already be known when
  // the good fill below uses it.
  EXPECT_TRUE(s->fills.empty());
  // The fee only has to be finite, so a negative one is accepted, unlike a negative price or
  // quantity.
  EXPECT_TRUE(live_apply_fills(*s, entry_fill("t1", 1, 100, h1, "L", TradeDirection::Long, -0.25)));
  // The bar closes at the entry price of 100, so there is no open profit and only the fee moves
  // equity: 1,000,000 - (-0.25) = 1,000,000.25.
  EXPECT_EQ(live_equity(*s), 1000000.25);  // a rebate counts too
}

TEST(LiveSession, KeepsOnlyTheFillsARepeatCanStillName) {
  auto s = start_session(kScript, {});
  ASSERT_TRUE(s);
  EXPECT_EQ(push(*s, hour_candle(1, 100)), "1 intents");
  // Stamped 5 ms after the open of hour 1, so it is valid during that bar but older than the open
  // of hour 2.
  const LiveFill entry = entry_fill("t1", 1, 100, kDay0 + kHourMs + 5);
  ASSERT_TRUE(live_apply_fills(*s, entry));
  EXPECT_TRUE(live_apply_fills(*s, entry));  // a repeat within the bar is recognised
  // The repeat above reported success, so the quantity is what proves that it was not added a
  // second time; it would be 2 otherwise.
  EXPECT_EQ(live_position_quantity(*s), 1);
  // The next bar starts after the fill: the fill is forgotten, and a late repeat is refused, not applied twice.
  EXPECT_EQ(push(*s, hour_candle(2, 100)), "0 intents");
  EXPECT_TRUE(s->fills.empty());
  // Once the record is dropped the session can no longer recognise the repeat by its IDs. The time
  // check takes over, which is why forgetting a fill is only allowed when a newer bar has opened
  // after it.
  EXPECT_EQ(live_apply_fills(*s, entry).error().message(), "live fill predates the current evaluated chart bar");
  EXPECT_EQ(live_position_quantity(*s), 1);
  // A fill stamped at the newest bar's open is still kept.
  ASSERT_TRUE(live_apply_fills(*s, testing::close_fill("t2", 1, 110, kDay0 + 2 * kHourMs)));
  // Only the closing fill is left, because the entry was dropped when hour 2 arrived. Its
  // timestamp equals the bar's open, so the limit is inclusive.
  EXPECT_EQ(s->fills.size(), 1u);
}

TEST(LiveSession, AScriptErrorFailsTheSession) {
  // The script raises its error only for a close above 150, so hour 1 at 100 runs normally and
  // hour 2 at 160 fails.
  const std::string script = "//@version=5\nstrategy(\"t\", pyramiding=0)\nstrategy.entry(\"L\", strategy.long)\n"
                             "if close > 150\n    runtime.error(\"boom\")\n";
  auto s = start_session(script, hour_candles(0, 1, 100));
  ASSERT_TRUE(s);
  EXPECT_EQ(push(*s, hour_candle(1, 100)), "1 intents");
  // Opens a position before the failure, so that there is something left to reconcile afterwards.
  ASSERT_TRUE(live_apply_fills(*s, entry_fill("t1", 1, 100, kDay0 + kHourMs)));
  // rfind with position 0 tests whether the text starts with "error: "; the rest of the message is
  // left open here.
  EXPECT_EQ(push(*s, hour_candle(2, 160)).rfind("error: ", 0), 0u);
  EXPECT_TRUE(s->failed);
  // Hour 3 at 100 would not trigger the script error, so the refusal comes from the failed state,
  // which stays set.
  EXPECT_EQ(push(*s, hour_candle(3, 100)), "error: live session failed; create a new reconciled session");
  // The position can still be reconciled.
  EXPECT_TRUE(live_apply_fills(*s, testing::close_fill("t2", 1, 120, kDay0 + 3 * kHourMs)));
  // The session still matched the closing fill to the open trade after failing, although no bar
  // was accepted for hour 3. The failed state blocks bars, not fills.
  EXPECT_EQ(live_closed_trade_count(*s), 1u);
  // In C++ -0.0 == 0.0 is true, so this passes for a flat position of either sign.
  EXPECT_EQ(live_position_quantity(*s), -0.0);
}

TEST(LiveSession, CreationChecksSettingsBindingAndWarmup) {
  // Wraps one declaration line in a minimal script that places no orders and returns either
  // "created" or the message of the first check that refuses. start_session hands on errors from
  // compiling, reading the declaration and checking the inputs alike.
  const auto refusal = [](const std::string& declaration, std::vector<Candle> warmup, ChartBinding binding) {
    auto s = start_session("//@version=5\n" + declaration + "\nx = 1\n", std::move(warmup), std::move(binding));
    return s ? std::string("created") : s.error().message();
  };
  const std::vector<Candle> ok = hour_candles(0, 3, 100);
  const std::string plain = "strategy(\"t\", pyramiding=0)";
  EXPECT_EQ(refusal(plain, ok, new_chart_binding("S")), "created");
  // An empty warm-up is allowed; the strictly increasing rule has nothing to compare.
  EXPECT_EQ(refusal(plain, {}, new_chart_binding("S")), "created");
  // Leaving pyramiding out is refused as well, so a live script has to state pyramiding=0 itself.
  EXPECT_EQ(refusal("strategy(\"t\")", ok, new_chart_binding("S")),
            "live unsupported pyramiding > 0; specify pyramiding=0");
  EXPECT_EQ(refusal("strategy(\"t\", pyramiding=0, calc_on_order_fills=true)", ok, new_chart_binding("S")),
            "live unsupported calc_on_order_fills");
  EXPECT_EQ(refusal("strategy(\"t\", pyramiding=0, initial_capital=0)", ok, new_chart_binding("S")),
            "live initial capital must be finite and positive");
  EXPECT_EQ(refusal("strategy(\"t\", pyramiding=0, default_qty_value=0)", ok, new_chart_binding("S")),
            "live default quantity must be finite and positive");
  // This binding differs from the accepted one in a single flag, so the refusal can only come from
  // that flag.
  ChartBinding fallback = new_chart_binding("S");
  fallback.chart_fallback_allowed = true;
  EXPECT_EQ(refusal(plain, ok, fallback), "live chart fallback is forbidden");
  ChartBinding points = new_chart_binding("S");
  points.metadata = SymbolMetadata{"S", 0.01, 1, 2};
  // The binding re-check refuses such metadata first, with its own message.
  EXPECT_EQ(refusal(plain, ok, points), "pointvalue other than 1 is not supported by the contract accounting model");
  EXPECT_EQ(refusal("strategy(\"t\", pyramiding=0, currency=currency.EUR)", ok, new_chart_binding("S")),
            "live unsupported account currency conversion; bind matching chart currency");
  // The same declaration that was refused above is accepted once the chart is bound to EUR too,
  // since account and chart currency then match and no conversion is needed.
  ChartBinding eur = new_chart_binding("S");
  ASSERT_TRUE(bind_chart_currency(eur, "S", "EUR"));
  EXPECT_EQ(refusal("strategy(\"t\", pyramiding=0, currency=currency.EUR)", ok, eur), "created");
  std::vector<Candle> backwards = ok;
  // Two equal times are already enough for a refusal, because the order must be strict.
  backwards[2].time = backwards[1].time;
  EXPECT_EQ(refusal(plain, backwards, new_chart_binding("S")), "live warmup timestamps must be strictly increasing");
  // The candle rule is checked first, even when the same candle also goes backwards.
  backwards[2].low = 0;
  EXPECT_EQ(refusal(plain, backwards, new_chart_binding("S")),
            "live candle must contain finite, positive, consistent OHLC and nonnegative volume");
}

TEST(LiveSession, WarmupRunsTheScriptAndDropsItsOrders) {
  const std::string script = "//@version=5\nstrategy(\"t\", pyramiding=0)\nvar n = 0\nn += 1\n"
                             "hist = barstate.ishistory\n"
                             "strategy.entry(\"L\", strategy.long)\n";
  auto s = start_session(script, hour_candles(0, 4, 100));
  ASSERT_TRUE(s);
  // The history flag has to be off once creation returns, so that the first pushed bar counts as
  // live.
  EXPECT_FALSE(s->engine->live_bridge->history);
  EXPECT_TRUE(s->emulator->state.pending_orders.empty());
  EXPECT_EQ(live_position_quantity(*s), -0.0);
  // The script entered on all four warm-up bars, yet no intent number was used up. The first live
  // intent brings the counter to 1.
  EXPECT_EQ(s->engine->live_bridge->intent_counter, 0u);
  EXPECT_EQ(push(*s, hour_candle(4, 100)), "1 intents");
  EXPECT_EQ(s->engine->live_bridge->intent_counter, 1u);
}


// A session runs for months: the chart bars it keeps stay bounded by the reach of its histories, while what
// the script sees (the previous bar's time, a requested bar aligned by the chart bar's close, its own past)
// stays what a session keeping every bar sees.
TEST(LiveSession, AMonthsLongSessionKeepsABoundedCandleWindow) {
  // The three history reaches under test are the previous bar's time (timeframe.change), a
  // requested 4-hour bar, and an average read five bars back. The script places or cancels its
  // limit order only on a day change, so intents are rare and depend on all three.
  const std::string script = "//@version=5\nstrategy(\"t\", pyramiding=0)\n"
                             "h = request.security(\"S\", \"240\", close)\n"
                             "d = timeframe.change(\"D\")\n"
                             "m = ta.sma(close, 30)\n"
                             "if d and close > h and close > m[5]\n"
                             "    strategy.entry(\"L\", strategy.long, limit=close - 1)\n"
                             "if d and close <= h\n"
                             "    strategy.cancel(\"L\")\n";
  constexpr std::int64_t kBars = 4000;
  // Prices step through 100 to 122 and repeat every 23 hours, for example hour 40 gives 280 % 23 =
  // 4, so 104. As 23 does not divide a day, the bar that opens each day has a changing price and
  // both branches of the script get used.
  const auto price = [](std::int64_t hour) { return 100.0 + static_cast<double>(hour * 7 % 23); };
  const auto binding = [&] {
    RequestedDataset dataset{"S", "240", "UTC", "USD", {}, 0.01};
    // Each requested bar covers four chart hours: it opens at the price of hour h, closes at that
    // of h + 3 and carries h + 4 as its close time. The extra 40 hours keep data available past
    // the last chart bar.
    for (std::int64_t h = 0; h < kBars + 40; h += 4)
      dataset.bars.push_back(RequestedBar{kDay0 + h * kHourMs, price(h), 130, 90, price(h + 3), 1,
                                          kDay0 + (h + 4) * kHourMs});
    ChartBinding b = new_chart_binding("S");
    const Status bound = bind_requested_dataset(b, std::move(dataset));
    EXPECT_TRUE(bound) << bound.error().message();
    return b;
  };
  auto windowed = start_session(script, hour_candles(0, 40, 100), binding());
  auto whole = start_session(script, hour_candles(0, 40, 100), binding());
  ASSERT_TRUE(windowed);
  ASSERT_TRUE(whole);
  // With the largest possible limit this session never drops a bar, which makes it the reference.
  // It has to be set before the first push, while both sessions are still equal.
  whole->kept_bars = UINT64_MAX;
  const std::uint64_t kept = windowed->kept_bars;
  // If the window were not far smaller than the 4000 bars, nothing much would be dropped and the
  // comparison would prove little.
  ASSERT_LT(kept, 1000u);
  std::size_t emitted = 0;
  for (std::int64_t h = 40; h < kBars; ++h) {
    const Candle candle = hour_candle(h, price(h));
    auto a = live_push_bar(*windowed, candle);
    auto b = live_push_bar(*whole, candle);
    ASSERT_TRUE(a) << a.error().message();
    ASSERT_TRUE(b) << b.error().message();
    // Compared on every bar, so that a difference is reported at the hour where it first appears.
    ASSERT_EQ(testing::describe(*a), testing::describe(*b)) << h;
    emitted += a->size();
    const BarWindow<Candle>& candles = windowed->engine->candles;
    // The store may grow to about twice the window before it is cut back. With a window of 100,
    // for example, it may hold up to 201 candles. The close times used to align requested bars
    // must obey the same limit.
    ASSERT_LE(candles.stored(), 2 * kept + 1) << h;
    ASSERT_LE(requested_state(*windowed->engine).chart_close_times.stored(), 2 * kept + 1) << h;
  }
  // Guards against a hollow pass in which both sessions simply emit nothing.
  EXPECT_GT(emitted, 10u);
  const BarWindow<Candle>& candles = windowed->engine->candles;
  // size() counts every bar ever added, including dropped ones, so bar indexes stay the same after
  // a cut; stored() counts what is held.
  EXPECT_EQ(candles.size(), static_cast<std::size_t>(kBars));
  EXPECT_EQ(candles.first_index(), kBars - kept);
  EXPECT_EQ(whole->engine->candles.stored(), static_cast<std::size_t>(kBars));
  EXPECT_EQ(live_equity(*windowed), live_equity(*whole));
}

TEST(LiveSession, AMonthsLongSessionKeepsABoundedLogList) {
  const std::string script =
      "//@version=5\nstrategy(\"t\", pyramiding=0)\nlog.info(\"bar \" + str.tostring(bar_index))\n";
  auto s = start_session(script, hour_candles(0, 5, 100));
  ASSERT_TRUE(s);
  // A reference, not a copy, so the checks inside the loop see the list as it stands after each
  // push.
  const LogState& log = s->engine->builtin_states.get<LogState>();
  // Three times the limit on top of five warm-up bars. As the list must stay below twice the
  // limit, it has to be cut at least once during the run.
  constexpr std::int64_t kBars = 5 + 3 * static_cast<std::int64_t>(kLiveKeptLogRecords);
  for (std::int64_t h = 5; h < kBars; ++h) {
    ASSERT_EQ(push(*s, hour_candle(h, 100)), "0 intents");
    ASSERT_LT(log.records.size(), 2 * kLiveKeptLogRecords) << h;
  }
  // Every bar was logged, and the list holds the newest records in order.
  EXPECT_EQ(log.sequence, static_cast<std::uint64_t>(kBars));
  ASSERT_GE(log.records.size(), kLiveKeptLogRecords);
  // The sequence is the number the next record will get. With a sequence of 10 and four records
  // left, they must be numbered 6, 7, 8 and 9, without a gap.
  for (std::size_t k = 0; k < log.records.size(); ++k)
    ASSERT_EQ(log.records[k].sequence, log.sequence - log.records.size() + k);
  EXPECT_EQ(log.records.back().message, "bar " + std::to_string(kBars - 1));
}

}  // namespace
}  // namespace duru

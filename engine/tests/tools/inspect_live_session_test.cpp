// duru_inspect live: sessions created from a script and warm-up candles, driven by tables of steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "run_view.hpp"

namespace duru {
namespace {

using testing::inspect_output;
using testing::write_temp;

constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 1'704'067'200'000;  // 2024-01-01 00:00 UTC

// Turns an hour counted from kDay into epoch milliseconds: at(1) is 1704070800000. Intent
// identifiers start with the same text.
std::string at(std::int64_t hour) { return std::to_string(kDay + hour * kHour); }

// Hourly candles at `price` for the hours [first, first + count), in candle-file form.
std::string candles(std::int64_t first, std::int64_t count, const std::string& price = "100") {
  // The end is exclusive: candles(0, 11) covers hours 0 to 10, so the next live bar is hour 11.
  std::string text;
  for (std::int64_t h = first; h < first + count; ++h)
    text += at(h) + "," + price + "," + price + "," + price + "," + price + ",10\n";
  return text;
}

// The kind becomes the key of the step, so an inactive bar has the same six numbers as an
// evaluated one. Price and volume are text and go into the JSON as written.
std::string bar(std::int64_t hour, const std::string& price = "100", const std::string& volume = "10",
                const char* kind = "bar") {
  return std::string("{\"") + kind + "\":[" + at(hour) + "," + price + "," + price + "," + price + "," + price +
         "," + volume + "]}\n";
}

// Order, entry and price are fixed, so two calls differ only in what a test passes. That lets it
// send an exact repeat of a trade, or the same trade_id with one field changed.
std::string fill(const char* action, const std::string& trade_id, const std::string& quantity,
                 const std::string& timestamp, const std::string& fee = "0") {
  return std::string("{\"fill\":{\"action\":\"") + action + "\",\"direction\":\"long\",\"entry_id\":\"L\",\"fee\":" +
         fee + ",\"order_id\":\"o1\",\"price\":100,\"quantity\":" + quantity + ",\"timestamp\":" + timestamp +
         ",\"trade_id\":\"" + trade_id + "\"}}\n";
}

// Output of duru_inspect live with the exit status appended as "rc=N".
std::string live(const std::string& script, const std::string& warmup, const std::string& steps,
                 const std::string& options = "--timeframe 60") {
  // A refused creation ends in rc=1, while an error answered to a single step leaves rc=0, so the
  // status tells the two apart.
  int status = 0;
  const std::string out = inspect_output("live " + write_temp("live.duru", script) + " --warmup " +
                                             write_temp("warmup.csv", warmup) + " --steps " +
                                             write_temp("steps.jsonl", steps) + " " + options,
                                         &status);
  return out + "rc=" + std::to_string(status);
}

// The realtime condition ties the entry to live bars, so the warm-up candles do not ask for it.
const std::string kEntryScript =
    "//@version=5\nstrategy(\"t\", pyramiding=0)\nif barstate.isrealtime\n    strategy.entry(\"L\", strategy.long)\n";

// The identifier is the bar's time and a number that runs on through the session instead of
// restarting on each bar. The output is compared as text, so the order of the keys matters too.
std::string entry_intent(std::int64_t hour, int n) {
  return "{\"body\":{\"direction\":\"long\",\"kind\":\"entry\",\"limit\":null,\"quantity\":\"1\"},\"duru_id\":\"L\","
         "\"intent_id\":\"" + at(hour) + ":" + std::to_string(n) + "\",\"timestamp\":" + at(hour) + "}";
}

// Warm-up ends at hour 10, so 11 is the next bar due. Its exact repeat yields no second intent,
// and changed volume is an error. Hour 13 leaves out 12 and hour 9 lies behind; both are refused
// without harming the session, since 12 is still accepted afterwards.
TEST(InspectLive, BarsRepeatsAndTheNextBarRule) {
  // The lone line end is an empty step, which is answered with no line: seven steps give seven
  // lines.
  const std::string steps = bar(11) + bar(11) + bar(11, "100", "11") + bar(13) + bar(9) + "\n" + bar(12) +
                            "{\"snapshot\":true}\n";
  const std::string expected = "{\"intents\":[" + entry_intent(11, 1) + "]}\n" +
                               "{\"intents\":[]}\n"
                               "{\"error\":\"live duplicate timestamp has different OHLCV\"}\n"
                               "{\"error\":\"live missing chart bar: historical catchup is not supported\"}\n"
                               "{\"error\":\"live out-of-order/historical catchup bar rejected\"}\n"
                               "{\"intents\":[]}\n"
                               "{\"snapshot\":{\"closed_trades\":0,\"equity\":1000000.0,\"open_trades\":[],"
                               "\"position\":-0.0}}\n"
                               "rc=0";
  const std::string first = live(kEntryScript, candles(0, 11), steps);
  EXPECT_EQ(first, expected);
  // A rebuilt session replaying the same steps hands out the same identifiers.
  EXPECT_EQ(live(kEntryScript, candles(0, 11), steps), first);
}

// No steps are sent, so each refusal comes from creating the session. The average over 20 bars
// sets the limit: 19 candles are refused, and 20 give no output and rc=0.
TEST(InspectLive, CreationRefusals) {
  const std::string sma = "//@version=5\nstrategy(\"t\", pyramiding=0)\nx = ta.sma(close, 20)\n";
  // The third candle has a low of 0, which breaks the rule that prices are positive. The cases add
  // 20 more candles behind it, so a short warm-up cannot be the reason for the refusal.
  const std::string low_zero = candles(0, 2) + at(2) + ",100,100,0,100,10\n";
  // The third candle repeats hour 1, the time of the second, so even an equal timestamp is
  // refused.
  const std::string backwards = candles(0, 2) + at(1) + ",100,100,100,100,10\n";
  const struct {
    std::string script, warmup, options, out;
  } cases[] = {
      {sma, candles(0, 19), "--timeframe 60",
       "error: live insufficient warmup: 19 observed chart bars, requires at least 20\nrc=1"},
      {sma, candles(0, 20), "--timeframe 60", "rc=0"},
      {sma, backwards + candles(3, 20), "--timeframe 60",
       "error: live warmup timestamps must be strictly increasing\nrc=1"},
      {sma, low_zero + candles(3, 20), "--timeframe 60",
       "error: live candle must contain finite, positive, consistent OHLC and nonnegative volume\nrc=1"},
      {sma, candles(0, 20), "--timeframe 7X", "error: live unsupported chart timeframe\nrc=1"},
      {sma, candles(0, 20), "--timeframe 60 --chart-fallback", "error: live chart fallback is forbidden\nrc=1"},
      {"//@version=5\nstrategy(\"t\", pyramiding=0)\nstrategy.order(\"O\", strategy.long)\n", "", "--timeframe 60",
       "error: live unsupported strategy.order\nrc=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(live(c.script, c.warmup, "", c.options), c.out) << c.out;
}

TEST(InspectLive, FillsAndEquity) {
  const std::string script = "//@version=5\nstrategy(\"t\", pyramiding=0)\nstrategy.entry(\"L\", strategy.long)\n"
                             "if strategy.position_size > 0\n    strategy.close(\"L\")\n";
  const std::string h1 = at(1);
  // One millisecond before bar 1 opens; a fill stamped exactly at the opening is accepted.
  const std::string early = std::to_string(kDay + kHour - 1);
  // The second and third fills are identical: both are answered ok, but only 0.5 is booked and one
  // fee charged. The same trade_id with fee 1 is a conflict, and 0.6 more would make 1.1, above
  // the admitted 1. Bar 2 then sees the position and asks for the close, which bar 3 does not
  // repeat.
  const std::string steps = bar(1) + fill("entry", "t1", "0.5", early) + fill("entry", "t1", "0.5", h1, "0.25") +
                            fill("entry", "t1", "0.5", h1, "0.25") + fill("entry", "t1", "0.5", h1, "1") +
                            fill("entry", "t2", "0.6", h1) + "{\"snapshot\":true}\n" + bar(2, "110") + bar(3, "110") +
                            "{\"cancel\":\"\"}\n";
  EXPECT_EQ(live(script, candles(0, 1), steps),
            "{\"intents\":[" + entry_intent(1, 1) + "]}\n" +
                "{\"error\":\"live fill predates the current evaluated chart bar\"}\n"
                "{\"ok\":true}\n{\"ok\":true}\n"
                "{\"error\":\"live conflicting duplicate trade_id t1\"}\n"
                "{\"error\":\"live entry fill exceeds admitted quantity\"}\n"
                "{\"snapshot\":{\"closed_trades\":0,\"equity\":999999.75,\"open_trades\":[{\"direction\":\"long\","
                "\"entry_id\":\"L\",\"entry_price\":100.0,\"quantity\":0.5}],\"position\":0.5}}\n"
                "{\"intents\":[{\"body\":{\"entry_id\":\"L\",\"kind\":\"close\"},\"duru_id\":\"L\",\"intent_id\":\"" +
                at(2) + ":2\",\"timestamp\":" + at(2) + "}]}\n" +
                "{\"intents\":[]}\n"
                "{\"error\":\"live cancellation requires a Duru entry ID\"}\n"
                "rc=0");
}

// On bar 2 the close of 101 turns the limit into -1, and that error ends the evaluation of bars
// for good: a valid bar and an inactive one are both refused afterwards. Cancelling and taking a
// snapshot still work, so the state can be settled before a new session is created.
TEST(InspectLive, AFailedSessionStillTakesFillsAndCancels) {
  const std::string script = "//@version=5\nstrategy(\"t\", pyramiding=0)\n"
                             "strategy.entry(\"L\", strategy.long, limit=close > 100 ? -1 : 99)\n";
  const std::string steps = bar(1) + bar(2, "101") + bar(3) + bar(3, "100", "10", "inactive") +
                            "{\"cancel\":\"L\"}\n{\"snapshot\":true}\n";
  EXPECT_EQ(live(script, candles(0, 1), steps),
            "{\"intents\":[{\"body\":{\"direction\":\"long\",\"kind\":\"entry\",\"limit\":\"99\",\"quantity\":\"1\"},"
            "\"duru_id\":\"L\",\"intent_id\":\"" + at(1) + ":1\",\"timestamp\":" + at(1) + "}]}\n" +
                "{\"error\":\"live invalid entry limit\"}\n"
                "{\"error\":\"live session failed; create a new reconciled session\"}\n"
                "{\"error\":\"live session failed; create a new reconciled session\"}\n"
                "{\"ok\":true}\n"
                "{\"snapshot\":{\"closed_trades\":0,\"equity\":1000000.0,\"open_trades\":[],\"position\":-0.0}}\n"
                "rc=0");
}

// The bracket refers to an entry that has not been filled, and both are handed out on the same
// bar, entry first.
TEST(InspectLive, EntryAndBracketOnOneBar) {
  const std::string script = "//@version=5\nstrategy(\"t\", pyramiding=0)\n"
                             "strategy.entry(\"L\", strategy.long, limit=99)\n"
                             "strategy.exit(\"X\", \"L\", stop=90, limit=110)\n";
  // Bar 2 asks for the same orders and hands out nothing new. After L is cancelled, bar 3 hands
  // out the entry and its bracket again under numbers 3 and 4. Inactive bars may skip an hour, as
  // 5 does, but 4 then goes backwards.
  const std::string steps = bar(1) + bar(2) + "{\"cancel\":\"L\"}\n" + bar(3) +
                            bar(5, "100", "10", "inactive") + bar(4, "100", "10", "inactive");
  // The bracket takes the number right after its entry's, so one starting number describes both.
  const auto pair = [](std::int64_t hour, int first) {
    return "{\"intents\":[{\"body\":{\"direction\":\"long\",\"kind\":\"entry\",\"limit\":\"99\",\"quantity\":\"1\"},"
           "\"duru_id\":\"L\",\"intent_id\":\"" + at(hour) + ":" + std::to_string(first) + "\",\"timestamp\":" +
           at(hour) + "},{\"body\":{\"entry_id\":\"L\",\"kind\":\"bracket\",\"limit\":\"110\",\"stop\":\"90\"},"
           "\"duru_id\":\"X\",\"intent_id\":\"" + at(hour) + ":" + std::to_string(first + 1) + "\",\"timestamp\":" +
           at(hour) + "}]}\n";
  };
  EXPECT_EQ(live(script, candles(0, 1), steps),
            pair(1, 1) + "{\"intents\":[]}\n{\"ok\":true}\n" + pair(3, 3) +
                "{\"ok\":true}\n{\"error\":\"live inactive bars must be strictly increasing\"}\nrc=0");
}

// A requested bar can be added while the session runs, provided it follows the accepted ones,
// keeps their metadata and arrives before the chart bar that closes with it is evaluated.
TEST(InspectLive, RequestedFeedsAppendToTheHigherTimeframe) {
  // Chart "60", dataset S / "240"; the warm-up's last candle opens at 06:00 and closes at 07:00.
  const std::string header = "# requested-series-v1\nS,240,Etc/UTC,USD,0.01\n";
  // A row ends with its closing time, four hours after the opening. The high of 250 and low of 90
  // leave room for the closes used here.
  const auto four_hours = [&](std::int64_t hour, const std::string& close) {
    return at(hour) + ",100,250,90," + close + ",10," + at(hour + 4) + "\n";
  };
  const std::string bound = write_temp("s240.txt", header + four_hours(0, "100"));
  // Runs from 04:00 to 08:00, the moment the live bar of hour 7 closes. Sending it twice is
  // accepted, while the variant closing at 201 counts as a revision.
  const std::string next = write_temp("s240_next.txt", header + four_hours(4, "200"));
  const std::string revised = write_temp("s240_revised.txt", header + four_hours(4, "201"));
  // Its bar opens at 08:00, right after the accepted one, so the changed currency is the only
  // reason to refuse it.
  const std::string other = write_temp("s240_eur.txt", "# requested-series-v1\nS,240,Etc/UTC,EUR,0.01\n" +
                                                           four_hours(8, "200"));
  // Opens inside the accepted bar that ends at 08:00.
  const std::string overlapping = write_temp("s240_overlap.txt", header + four_hours(6, "200"));
  // The bound bar closes at 100 and the appended one at 200, so an entry intent proves that the
  // script has read the appended bar.
  const std::string script = "//@version=5\nstrategy(\"t\", pyramiding=0)\n"
                             "x = request.security(\"S\", \"240\", close)\n"
                             "if x > 150\n    strategy.entry(\"L\", strategy.long)\n";
  const std::string options = "--timeframe 60 --symbol S --requested " + bound;
  const auto requested = [](const std::string& path) { return "{\"requested\":\"" + path + "\"}\n"; };
  // The three refused feeds leave the accepted bar in place, as the entry on bar 7 shows.
  EXPECT_EQ(live(script, candles(0, 7),
                 requested(next) + requested(next) + requested(revised) + requested(other) + requested(overlapping) +
                     bar(7),
                 options),
            "{\"ok\":true}\n{\"ok\":true}\n"
            "{\"error\":\"live requested feed cannot revise accepted history\"}\n"
            "{\"error\":\"live requested feed metadata is frozen\"}\n"
            "{\"error\":\"live requested feed must append in timestamp order\"}\n"
            "{\"intents\":[" + entry_intent(7, 1) + "]}\nrc=0");
  // Once the chart bar closing with it was evaluated, the requested bar comes too late.
  EXPECT_EQ(live(script, candles(0, 7), bar(7) + requested(next), options),
            "{\"intents\":[]}\n{\"error\":\"live late requested feed would revise an evaluated chart bar\"}\nrc=0");
}

}  // namespace
}  // namespace duru

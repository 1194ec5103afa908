// duru_inspect live-check: the admission line, the properties document, and the check of requested history
// that guards the start of a live session.
#include <gtest/gtest.h>

#include <string>

#include "run_view.hpp"

namespace {

using duru::testing::inspect_output;
using duru::testing::write_temp;

// The status is joined to the text, so one comparison covers both the answer and the success or
// failure of the command.
std::string live_check(const std::string& script, const std::string& options = "") {
  int status = 0;
  std::string out = inspect_output("live-check " + write_temp("live.duru", script) + " " + options, &status);
  return out + "rc=" + std::to_string(status);
}

// Requested bars of S at 240 minutes closing every four hours from the epoch, and hourly chart candles.
std::string requested_file(int bars) {
  std::string text = "# requested-series-v1\nS,240,UTC,USD,0.5\n";
  for (int k = 0; k < bars; ++k) {
    // The LL suffix keeps the product out of 32-bit range: bar 150 would open at 2160000000, more
    // than such an int can hold. Bar 0 opens at 0 and closes at 14400000, where bar 1 opens.
    const long long open = k * 4 * 3'600'000LL;
    text += std::to_string(open) + ",1,2,0.5,1.5,10," + std::to_string(open + 4 * 3'600'000LL) + "\n";
  }
  return text;
}

// These rows have six fields and no closing time, unlike the requested ones; the last of 8 candles
// opens at hour 7 and its hour ends at 8.
std::string candle_file(int hours) {
  std::string text;
  for (int h = 0; h < hours; ++h) text += std::to_string(h * 3'600'000LL) + ",1,2,0.5,1.5,10\n";
  return text;
}

// The timeframes come out as "60","D" although the script asks for "1D" first and spells it
// differently. The 70 warm-up bars equal the two average lengths added, 20 + 50, not the larger
// one. The entry has no limit, and has_unproven_entry_limit is true.
TEST(InspectLiveTest, AdmissionLine) {
  const std::string head = "//@version=5\nstrategy(\"S\", pyramiding = 0)\n";
  EXPECT_EQ(live_check(head + "a = request.security(syminfo.tickerid, \"1D\", close)\n"
                              "b = request.security(syminfo.tickerid, \"60\", close)\n"
                              "c = ta.sma(close, 20) + ta.ema(close, 50)\n"
                              "strategy.entry(\"L\", strategy.long)\n"
                              "strategy.exit(\"X\", \"L\", stop = 90)\n"),
            "{\"has_exit\":true,\"has_unproven_entry_limit\":true,\"timeframes\":[\"60\",\"D\"],\"warmup_bars\":70}\n"
            "rc=0");
  EXPECT_EQ(live_check(head + "x = 1\n"),
            "{\"has_exit\":false,\"has_unproven_entry_limit\":false,\"timeframes\":[],\"warmup_bars\":0}\nrc=0");
  EXPECT_EQ(live_check(head + "strategy.order(\"o\", strategy.long)\n"),
            "error: live unsupported strategy.order\nrc=1");
}

// The declared pyramiding of 1 is refused until a document sets it to 0. A document that sets 1 is
// refused in other words, so the message shows which of the two supplied the value.
TEST(InspectLiveTest, PropertiesReplaceTheDeclaredSettings) {
  const std::string script = "//@version=5\nstrategy(\"S\", pyramiding = 1)\nx = 1\n";
  const std::string admitted =
      "{\"has_exit\":false,\"has_unproven_entry_limit\":false,\"timeframes\":[],\"warmup_bars\":0}\nrc=0";
  EXPECT_EQ(live_check(script), "error: live unsupported pyramiding > 0 (requires literal zero)\nrc=1");
  EXPECT_EQ(live_check(script, "--properties " + write_temp("zero.json", "{\"pyramiding\":0}")), admitted);
  EXPECT_EQ(live_check(script, "--properties " + write_temp("one.json", "{\"pyramiding\":1}")),
            "error: live unsupported pyramiding > 0; specify pyramiding=0\nrc=1");
}

TEST(InspectLiveTest, RequestedWarmup) {
  const std::string head = "//@version=5\nstrategy(\"S\", pyramiding = 0)\n";
  // close[2] needs the current requested bar and two before it, hence the 3 in the messages below.
  const std::string close2 = head + "a = request.security(syminfo.tickerid, \"240\", close[2])\n";
  // The file holds six bars, up to hour 24, in each case that uses it, so the chart warm-up
  // decides how many count as confirmed.
  const std::string session = "--timeframe 60 --symbol S --requested " + write_temp("s240.txt", requested_file(6));
  // Eight hourly candles reach hour 8, which confirms the bars closing at 4 and 8: two, one short.
  EXPECT_EQ(live_check(close2, session + " --warmup " + write_temp("w8.csv", candle_file(8))),
            "error: live insufficient confirmed requested history S / 240: 2 bars, requires 3\nrc=1");
  // Twelve candles reach hour 12, and the bar closing exactly there counts as the third.
  EXPECT_EQ(live_check(close2, session + " --warmup " + write_temp("w12.csv", candle_file(12))),
            "{\"has_exit\":false,\"has_unproven_entry_limit\":false,\"timeframes\":[\"240\"],\"warmup_bars\":3}\n"
            "rc=0");
  // The candle file is given but empty, which is refused with a message of its own instead of as
  // zero confirmed bars.
  EXPECT_EQ(live_check(close2, session + " --warmup " + write_temp("none.csv", "")),
            "error: live requested history requires observed chart warmup\nrc=1");
  EXPECT_EQ(live_check(head + "a = request.security(\"OTHER\", \"240\", close)\n",
                       session + " --warmup " + write_temp("w1.csv", candle_file(1))),
            "error: live unsupported cross-symbol security request OTHER\nrc=1");
  // The request resolves to the chart symbol S, but no dataset is bound for it.
  EXPECT_EQ(live_check(close2, "--timeframe 60 --symbol S --warmup " + write_temp("w2.csv", candle_file(2))),
            "error: live missing exact higher-timeframe dataset S / 240\nrc=1");
  // A timeframe without warm-up and symbol is an incomplete session, answered with the usage line.
  EXPECT_EQ(live_check(close2, "--timeframe 60"),
            "error: usage: live-check FILE [--properties FILE] [--timeframe TF --warmup CANDLES --symbol S "
            "[--requested FILE]...]\nrc=1");
}

}  // namespace

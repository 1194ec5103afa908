// The live warm-up bound: one row per family of the verified-history table, the refusals, and the proofs of
// lengths through declared names, inputs and arithmetic.
#include "live/live_warmup.hpp"

#include <gtest/gtest.h>

#include <string>

#include "syntax/script_parser.hpp"

namespace duru {
namespace {

// Returns the bound in bars as text, or the refusal with "error: " in front. A script that does
// not parse gets "parse: " instead, so a typing mistake in a test row cannot pass for a refusal.
std::string warmup(const std::string& body, unsigned version = 5, const std::string& declaration = "\"S\"") {
  auto program = parse_script("//@version=" + std::to_string(version) + "\nstrategy(" + declaration + ")\n" + body);
  if (!program) return "parse: " + program.error().to_string();
  auto bars = live_warmup_requirement(*program);
  return bars ? std::to_string(*bars) : "error: " + bars.error().to_string();
}

struct Case {
  const char* body;
  const char* expected;
};

// Prints the script body on a mismatch, since all rows fail on the same line.
void expect_cases(const Case* begin, const Case* end, unsigned version = 5) {
  for (const Case* c = begin; c != end; ++c) EXPECT_EQ(warmup(c->body, version), c->expected) << c->body;
}

TEST(LiveWarmup, BoundTableRows) {
  // The numbers follow from the lengths. atr and rsi need one bar more than their length: 14 + 1 =
  // 15. macd adds the signal length to the larger average: 26 + 9 = 35. dmi gives 14 + 10 + 1 =
  // 25, tsi 13 + 25 + 1 = 39, and a pivot left + right + 1. An offset of 5 needs 6 bars, the
  // current one included. Separate calls are summed, while max_bars_back only sets a minimum: 500
  // and 20 give 500, not 520.
  const Case cases[] = {
      {"x = 1\n", "0"},
      {"a = ta.sma(close, 20)\nb = ta.ema(close, 50)\n", "70"},
      {"a = sma(close, 20)\n", "20"},  // the older name without "ta." matches the same row
      {"a = ta.stdev(close, length = 12)\n", "12"},
      {"a = math.sum(close, 9)\n", "9"},
      {"a = ta.correlation(close, open, 10)\n", "10"},
      {"a = ta.stoch(close, high, low, 14)\n", "14"},
      {"a = ta.wpr(14)\n", "14"},
      {"a = ta.atr(14)\n", "15"},
      {"a = ta.rsi(close, 14)\n", "15"},
      {"a = ta.roc(close, 9)\n", "10"},
      {"a = ta.hma(close, 16)\n", "20"},
      {"a = ta.hma(close, 10)\n", "14"},  // 10 + ceil(sqrt(10))
      {"a = ta.dema(close, 10)\n", "20"},
      {"a = ta.tema(close, 10)\n", "30"},
      {"a = ta.swma(close)\n", "4"},
      {"[m, s, h] = ta.macd(close, 12, 26, 9)\n", "35"},
      {"[m, s, h] = ta.macd(close, 30, 26, 9)\n", "39"},  // the larger of the two lengths
      {"[s, d] = ta.supertrend(3, 10)\n", "11"},
      {"[p, m, a] = ta.dmi(14, 10)\n", "25"},
      {"a = ta.tsi(close, 13, 25)\n", "39"},
      {"a = ta.highest(20)\n", "20"},
      {"a = ta.highest(high, 20)\n", "20"},
      {"a = ta.lowestbars(low, 7)\n", "7"},
      {"a = ta.pivothigh(2, 2)\n", "5"},
      {"a = ta.pivotlow(high, 0, 3)\n", "4"},
      {"a = ta.change(close)\n", "2"},
      {"a = ta.change(close, 3)\n", "4"},
      {"a = ta.crossover(close, open)\n", "2"},
      {"a = ta.tr(true)\n", "2"},
      {"a = close[5]\n", "6"},
      {"a = close[0]\n", "0"},
      {"a = close[2] + ta.sma(close[1], 3)\n", "8"},  // every part is summed
      {"x = close\nmax_bars_back(x, 500)\na = ta.sma(close, 20)\n", "500"},
      {"f() => ta.sma(close, 20)\n", "20"},  // a body that is never called still counts
      {"f(x) => x\na = f(close)\n", "0"},    // a call of a user function adds nothing
      {"a = math.max(1, 2)\nstrategy.entry(\"L\", strategy.long)\n", "0"},
  };
  expect_cases(std::begin(cases), std::end(cases));
  // The declared max_bars_back is a minimum as well: the calls need 70 bars and 300 is larger.
  EXPECT_EQ(warmup("a = ta.sma(close, 20)\nb = ta.ema(close, 50)\n", 5, "\"S\", max_bars_back = 300"), "300");
  // Here the script needs more than it declares, so the computed 400 wins and the declaration
  // cannot lower it.
  EXPECT_EQ(warmup("a = ta.sma(close, 400)\n", 5, "\"S\", max_bars_back = 300"), "400");
}

TEST(LiveWarmup, LengthsThroughNamesInputsAndArithmetic) {
  // Each length has to be worked out from the source alone. For example base * 2 + 1 with base =
  // 10 gives 21. Inputs count with their default value, and a float such as 14.0 is accepted
  // because it is whole.
  const Case cases[] = {
      {"len = 14\na = ta.rsi(close, len)\n", "15"},
      {"len = input.int(14, \"Length\")\na = ta.rsi(close, len)\n", "15"},
      {"len = input(14)\na = ta.rsi(close, len)\n", "15"},
      {"len = 14.0\na = ta.sma(close, len)\n", "14"},
      {"base = 10\nlen = base * 2 + 1\na = ta.sma(close, len)\n", "21"},
      {"a = ta.sma(close, true ? 5 : 7)\n", "5"},
      {"a = ta.sma(close, math.max(3, 8, 2))\n", "8"},
      {"a = ta.sma(close, int(7.9))\n", "7"},
      {"a = ta.sma(close, math.ceil(7.1))\n", "8"},
      {"a = ta.sma(close, 10 % 4)\n", "2"},
      {"a = ta.sma(close, 10 / 5)\n", "2"},
      {"a = ta.sma(close, 10 / 4)\n", "2"},  // integer division below version 6
      {"a = ta.sma(close, input.float(10) / 5)\n", "2"},
  };
  expect_cases(std::begin(cases), std::end(cases));
  // Version 6 divides to 2.5. That is a known constant but not an integer, so the range message
  // appears and not the one about an unproven length.
  EXPECT_EQ(warmup("a = ta.sma(close, 10 / 4)\n", 6),
            "error: live warmup ta.sma length must be a finite integer 1..=5000");
  // A division without remainder still gives a usable length in version 6.
  EXPECT_EQ(warmup("a = ta.sma(close, 10 / 5)\n", 6), "2");
}

TEST(LiveWarmup, Refusals) {
  // Two kinds of refusal are kept apart: this text means that no single constant could be found,
  // the range texts below mean that one was found but is not allowed. They are held in named
  // strings because Case stores only pointers from c_str(), which must stay valid while the rows
  // are used.
  const std::string unproven_rsi =
      "error: live warmup cannot prove a finite constant ta.rsi length (dynamic, mutable, ambiguous or unbounded "
      "history)";
  const std::string sma_range = "error: live warmup ta.sma length must be a finite integer 1..=5000";
  // An offset may be 0, the current bar, while a length starts at 1.
  const std::string offset_range = "error: live warmup history offset must be a finite integer 0..=5000";
  // A name counts as constant only with a single definition. A second assignment, a := anywhere or
  // a function parameter of the same name makes it ambiguous, even if the values would agree. The
  // row with 5000 is accepted and marks the upper edge; 5001 is refused.
  const Case cases[] = {
      {"len = 14\nlen = 15\na = ta.rsi(close, len)\n", unproven_rsi.c_str()},
      {"len = 14\nif close > open\n    len = 20\na = ta.rsi(close, len)\n", unproven_rsi.c_str()},
      {"f(len) => len\nlen = 14\na = ta.rsi(close, len)\n", unproven_rsi.c_str()},
      {"len = 14\nlen := 15\na = ta.rsi(close, len)\n", unproven_rsi.c_str()},
      {"var len = 14\nif close > open\n    len := 15\na = ta.rsi(close, len)\n", unproven_rsi.c_str()},
      {"a = ta.rsi(close, bar_index)\n", unproven_rsi.c_str()},
      {"a = ta.rsi(close, na)\n", unproven_rsi.c_str()},
      {"a = ta.rsi(close, 14 / 0)\n", unproven_rsi.c_str()},
      {"a = ta.sma(close, 0)\n", sma_range.c_str()},
      {"a = ta.sma(close, 5001)\n", sma_range.c_str()},
      {"a = ta.sma(close, 2.5)\n", sma_range.c_str()},
      {"a = ta.sma(close, -3)\n", sma_range.c_str()},
      {"a = ta.sma(close, 5000)\n", "5000"},
      {"a = close[5001]\n", offset_range.c_str()},
      {"a = ta.rsi(close)\n", "error: live warmup ta.rsi missing length"},
      {"[m, s, h] = ta.macd(close, 12)\n", "error: live warmup ta.macd missing slowlen"},
      {"a = ta.change(close, 0)\n", "error: live warmup change length must be a finite integer 1..=5000"},
      {"a = ta.vwap(close)\n", "error: live warmup cannot prove bounded history for ta.vwap; activation is forbidden"},
      {"a = ta.barssince(close > open)\n",
       "error: live warmup cannot prove bounded history for ta.barssince; activation is forbidden"},
      {"a = ta.cum(volume)\n", "error: live warmup cannot prove bounded history for ta.cum; activation is forbidden"},
      {"a = ta.fixnan(close)\n", "error: live warmup has no verified history bound for ta.fixnan"},
      {"x = close\nmax_bars_back(x, 5001)\n",
       "error: unsupported max_bars_back: integer literal size outside supported history range"},
  };
  expect_cases(std::begin(cases), std::end(cases));
}

// Name indirection is followed 64 levels deep and no further; a cycle ends the same way, never as a crash.
TEST(LiveWarmup, DeepAndCyclicNamesEndAsUnknown) {
  // Builds a chain of plain aliases. For two links it is n0 = 5, n1 = n0, n2 = n1, and the average
  // then uses n2, so the length is found only by following every link back to 5.
  auto chain = [](int links) {
    std::string body = "n0 = 5\n";
    for (int i = 1; i <= links; ++i) body += "n" + std::to_string(i) + " = n" + std::to_string(i - 1) + "\n";
    return body + "a = ta.sma(close, n" + std::to_string(links) + ")\n";
  };
  // 60 links stay within the depth limit and 70 exceed it, although both chains end at the same
  // constant.
  EXPECT_EQ(warmup(chain(60)), "5");
  EXPECT_EQ(warmup(chain(70)),
            "error: live warmup cannot prove a finite constant ta.sma length (dynamic, mutable, ambiguous or "
            "unbounded history)");
  // p and q name each other and there is no constant to reach, so only the depth limit ends the
  // search.
  EXPECT_EQ(warmup("p = q\nq = p\na = ta.sma(close, p)\n"),
            "error: live warmup cannot prove a finite constant ta.sma length (dynamic, mutable, ambiguous or "
            "unbounded history)");
}

}  // namespace
}  // namespace duru

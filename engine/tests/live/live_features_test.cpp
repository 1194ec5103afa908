// The live feature rules, one row per rule, over parsed scripts.
#include "live/live_features.hpp"

#include <gtest/gtest.h>

#include <string>

#include "syntax/script_parser.hpp"

namespace duru {
namespace {

// Puts the version line and a strategy() call before the body, parses the result and hands the
// program to check_live_features, so the rules are tested on syntax alone: no session starts and
// no bar runs. The answer is one string, "ok" or the full error text, so a row pins the exact
// message. The declaration parameter replaces the arguments of strategy(), for rules that must
// reach into them.
std::string features(const std::string& body, const std::string& declaration = "\"S\"") {
  auto program = parse_script("//@version=5\nstrategy(" + declaration + ")\n" + body);
  // A row whose script does not parse fails with text that begins with "parse: ", so a syntax
  // error is not mistaken for a refusal by a live rule.
  if (!program) return "parse: " + program.error().to_string();
  Status checked = check_live_features(*program);
  return checked ? "ok" : checked.error().to_string();
}

// A refused call must be found wherever it stands: the rows place one at top level, in a function
// body, in an argument of math.max and in a branch of an if expression. The function f is never
// called in its row, yet its body is refused all the same. The last row guards the other side:
// ta.sma and strategy.close_all must pass.
TEST(LiveFeatures, RefusedFunctions) {
  struct Case {
    const char* body;
    const char* expected;
  } cases[] = {
      {"strategy.order(\"o\", strategy.long)\n", "live unsupported strategy.order"},
      {"strategy.risk.max_drawdown(10, strategy.percent_of_equity)\n",
       "live unsupported strategy.risk.max_drawdown: historical risk rules can simulate liquidations"},
      {"f() =>\n    strategy.risk.max_drawdown(10, strategy.percent_of_equity)\n",
       "live unsupported strategy.risk.max_drawdown: historical risk rules can simulate liquidations"},
      {"a = request.security_lower_tf(syminfo.tickerid, \"1\", close)\n",
       "live unsupported lower-timeframe requests"},
      {"a = request.currency_rate(\"EUR\", \"USD\")\n", "live unsupported request function request.currency_rate"},
      {"a = request.financial(\"X\", \"Y\", \"FQ\")\n", "live unsupported request function request.financial"},
      // Calls nested in arguments and blocks are checked too.
      {"a = math.max(1, request.dividends(\"X\"))\n", "live unsupported request function request.dividends"},
      {"a = if close > open\n    strategy.order(\"o\", strategy.long)\n    1\nelse\n    2\n",
       "live unsupported strategy.order"},
      {"a = ta.sma(close, 5)\nstrategy.close_all()\n", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(features(c.body), c.expected) << c.body;
  // The body holds no call, so this refusal can only come from the initial_capital argument of
  // strategy().
  EXPECT_EQ(features("x = 1\n", "\"S\", initial_capital = request.dividends(\"X\")"),
            "live unsupported request function request.dividends");
}

// The arguments are judged by how they are written, whether positional or named, and under the
// bare name security as well. No chart is known at this stage, so "OTHER" passes here, while
// check_requested_warmup refuses a symbol that differs from the chart's. An empty tuple passes
// too, but one bad element is enough to refuse [close, close * 2].
TEST(LiveFeatures, SecurityRules) {
  // Several rows expect this same text. It covers computed values such as close * 2 as well as
  // offsets that are not literals, such as close[n].
  const std::string expression_refusal =
      "live unsupported security expression: only exact OHLCV/time sources and literal history offsets are "
      "supported";
  struct Case {
    std::string call;
    std::string expected;
  } cases[] = {
      {"request.security(\"OTHER\", \"60\", close)", "ok"},
      {"request.security(syminfo.tickerid, \"60\", close)", "ok"},
      {"security(syminfo.tickerid, \"60\", close)", "ok"},
      {"request.security(syminfo.tickerid, \"60\", close, barmerge.gaps_off, barmerge.lookahead_off)", "ok"},
      {"request.security(syminfo.tickerid, \"60\", close, lookahead = barmerge.lookahead_off)", "ok"},
      {"request.security(symbol = syminfo.tickerid, resolution = \"60\", expression = close)", "ok"},
      {"request.security(timeframe = \"60\", expression = close)", "live security symbol is required"},
      {"request.security(syminfo.ticker + \"X\", \"60\", close)",
       "live unsupported dynamic security symbol; use a literal or syminfo.tickerid"},
      {"request.security(sym, \"60\", close)",
       "live unsupported dynamic security symbol; use a literal or syminfo.tickerid"},
      {"request.security(syminfo.tickerid, expression = close)", "live security timeframe is required"},
      {"request.security(syminfo.tickerid, timeframe.period, close)",
       "live unsupported dynamic security timeframe; use a literal higher timeframe"},
      {"request.security(syminfo.tickerid, tf, close)",
       "live unsupported dynamic security timeframe; use a literal higher timeframe"},
      {"request.security(syminfo.tickerid, \"60\", close, barmerge.gaps_off, true)",
       "live unsupported lookahead-on or dynamic lookahead"},
      {"request.security(syminfo.tickerid, \"60\", close, lookahead = barmerge.lookahead_on)",
       "live unsupported lookahead-on or dynamic lookahead"},
      {"request.security(syminfo.tickerid, \"60\", close, currency = currency.USD)",
       "live unsupported security history caps or currency conversion"},
      {"request.security(syminfo.tickerid, \"60\", close, calc_bars_count = 100)",
       "live unsupported security history caps or currency conversion"},
      {"request.security(syminfo.tickerid, \"60\")", "live security expression is required"},
      {"request.security(syminfo.tickerid, \"60\", close[1])", "ok"},
      {"request.security(syminfo.tickerid, \"60\", time_close)", "ok"},
      {"request.security(syminfo.tickerid, \"60\", [high[2], low[2]])", "ok"},
      {"request.security(syminfo.tickerid, \"60\", [])", "ok"},
      {"request.security(syminfo.tickerid, \"60\", ta.sma(close, 5))", expression_refusal},
      {"request.security(syminfo.tickerid, \"60\", close * 2)", expression_refusal},
      {"request.security(syminfo.tickerid, \"60\", close[n])", expression_refusal},
      {"request.security(syminfo.tickerid, \"60\", [close, close * 2])", expression_refusal},
  };
  // The three variables hold plain constants, yet the rows that use sym, tf or n are refused: the
  // rule looks at the written argument and does not work out the value behind a name. So close[1]
  // passes while close[n] with n = 1 does not.
  for (const Case& c : cases)
    EXPECT_EQ(features("sym = \"X\"\ntf = \"60\"\nn = 1\na = " + c.call + "\n"), c.expected) << c.call;
}

// Each function takes only its leading arguments by position and wants the rest by name:
// strategy.entry accepts three and refuses a fourth, strategy.exit accepts two and refuses a
// third, strategy.cancel accepts one, strategy.cancel_all none. The same named argument can be
// fine in one call and refused in another: qty sizes an entry, but in strategy.exit or
// strategy.close it would make a partial exit.
TEST(LiveFeatures, OrderRules) {
  struct Case {
    const char* call;
    const char* expected;
  } cases[] = {
      {"strategy.entry(\"L\", strategy.long, 1)", "ok"},
      {"strategy.entry(\"L\", strategy.long, 1, limit = 100.5, comment = \"c\", when = true)", "ok"},
      {"strategy.entry(\"L\", strategy.long, 1, 100.5)",
       "live unsupported positional order parameters in strategy.entry"},
      {"strategy.entry(\"L\", strategy.long, stop = 10)",
       "live unsupported stop/stop-limit entries; use market or limit"},
      {"strategy.entry(\"L\", strategy.long, qty = 2)", "ok"},
      {"strategy.exit(\"X\", \"L\", stop = 90, limit = 110)", "ok"},
      {"strategy.exit(\"X\", \"L\", 2)", "live unsupported positional order parameters in strategy.exit"},
      {"strategy.exit(\"X\", \"L\", profit = 10)", "live unsupported relative exits; use fixed absolute stop/limit"},
      {"strategy.exit(\"X\", \"L\", loss = 10)", "live unsupported relative exits; use fixed absolute stop/limit"},
      {"strategy.exit(\"X\", \"L\", trail_points = 10, trail_offset = 5)", "live unsupported trailing exits"},
      {"strategy.exit(\"X\", \"L\", trail_price = 10)", "live unsupported trailing exits"},
      {"strategy.entry(\"L\", strategy.long, oca_name = \"g\")", "live unsupported complex OCA"},
      {"strategy.exit(\"X\", \"L\", qty_percent = 50, stop = 90)",
       "live unsupported partial exits; omit qty and qty_percent"},
      {"strategy.close(\"L\", qty = 1)", "live unsupported partial exits; omit qty and qty_percent"},
      {"strategy.close(\"L\", comment = \"c\")", "ok"},
      {"strategy.close(\"L\", \"c\", 1)", "live unsupported positional order parameters in strategy.close"},
      {"strategy.close_all(\"c\", \"a\", true)", "live unsupported positional order parameters in strategy.close_all"},
      {"strategy.cancel(\"L\")", "ok"},
      {"strategy.cancel(\"L\", true)", "live unsupported positional order parameters in strategy.cancel"},
      {"strategy.cancel_all()", "ok"},
      {"strategy.cancel_all(true)", "live unsupported positional order parameters in strategy.cancel_all"},
      // The named arguments are read in order; the first one that matches a rule is reported.
      {"strategy.exit(\"X\", \"L\", qty = 1, profit = 10)", "live unsupported partial exits; omit qty and qty_percent"},
  };
  for (const Case& c : cases) EXPECT_EQ(features(std::string(c.call) + "\n"), c.expected) << c.call;
}

}  // namespace
}  // namespace duru

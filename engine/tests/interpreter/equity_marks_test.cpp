// The bar driver's equity marks against their rule, with marks and candidates that are NaN or infinite.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "analysis/qualifiers/qualifier_pass.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/engine_construction.hpp"
#include "interpreter/equity_marks.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

// Works out the expected equity marks with a small copy of the rule and compares them, bit for
// bit, with what mark_equity leaves in the engine. One engine serves all the cases: each
// overwrites the marks and the close-pass flag, computes the wanted marks from its own data and
// then makes the call. The order of the wanted marks matters, because the run-up needs the updated
// trough and the drawdown needs the updated drawdown peak.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The rule: a mark takes the larger (the trough the smaller) of itself and its candidate; a NaN candidate
// never replaces a mark, and a NaN mark takes the candidate.
double rule_max(double mark, double candidate) {
  // When both are NaN the mark itself comes back, so its bits do not change.
  if (std::isnan(mark)) return std::isnan(candidate) ? mark : candidate;
  return candidate > mark ? candidate : mark;
}
double rule_min(double mark, double candidate) {
  if (std::isnan(mark)) return std::isnan(candidate) ? mark : candidate;
  return candidate < mark ? candidate : mark;
}
// NaN > 0 is false, so a NaN difference becomes 0.0. That is a real candidate: in the last case it
// replaces the NaN max_drawdown.
double positive(double d) { return d > 0 ? d : 0.0; }

std::string describe(const EquityMarks& m) {
  std::string out;
  // Bit patterns let a NaN equal itself and tell 0.0 from -0.0, which comparing doubles would not.
  for (double x : {m.equity_peak, m.realized_trough, m.drawdown_peak, m.max_drawdown, m.max_runup})
    out += std::to_string(std::bit_cast<std::uint64_t>(x)) + " ";
  return out;
}

TEST(EquityMarksTest, MarksFollowTheirRule) {
  struct Case {
    const char* name;
    EquityMarks marks;
    double net_profit;
    bool close_pass;
  };
  const Case cases[] = {
      {"numbers, equity above the peak", {1000, 900, 1000, 50, 20}, 200, false},
      {"numbers, equity below the peak", {1500, 900, 1500, 50, 20}, 200, false},
      {"numbers in a close pass", {1000, 900, 1000, 50, 20}, 200, true},
      {"NaN peak", {kNaN, 900, 1000, 50, 20}, 200, false},
      {"NaN trough", {1000, kNaN, 1000, 50, 20}, -300, false},
      {"NaN drawdown peak", {1000, 900, kNaN, 50, 20}, -300, false},
      {"NaN max drawdown", {1000, 900, 1000, kNaN, 20}, -300, false},
      {"NaN run-up", {1000, 900, 1000, 50, kNaN}, 200, false},
      {"infinite peak and trough, no NaN", {kInf, -kInf, 1000, 50, 20}, 200, false},
      {"NaN net profit", {1000, 900, 1000, 50, 20}, kNaN, false},
      {"NaN net profit and a NaN mark", {kNaN, 900, 1000, kNaN, 20}, kNaN, false},
  };
  Result<Program> program = parse_script("//@version=5\nindicator(\"t\")\n");
  ASSERT_TRUE(program);
  ASSERT_TRUE(analyze_qualifiers(*program));
  EvaluationServices services;
  std::unique_ptr<Engine> engine = create_engine(std::move(*program), RunStrategySettings{},
                                                 {Candle{0, 1, 1, 1, 1, 0}}, ChartBinding{}, "60", services);
  Engine& e = *engine;
  // Must equal the 1000 that the loop adds to net_profit to get the realized equity.
  e.strategy.initial_capital = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e.trading.marks = c.marks;
    e.trading.close_pass_active = c.close_pass;
    const double realized = c.net_profit + 1000;
    const double equity = open_profit(e.trading.open_trades, 100, e.bar_fx_rate) + realized;
    EquityMarks want = c.marks;
    want.equity_peak = rule_max(want.equity_peak, equity);
    want.realized_trough = rule_min(want.realized_trough, realized);
    // In the first case, with an open profit of 0, realized and equity are both 1200, so 1200 -
    // 900 lifts the run-up from 20 to 300.
    want.max_runup = rule_max(want.max_runup, positive(equity - want.realized_trough));
    // A close pass leaves the drawdown peak alone: the third case keeps 1000 where the first one
    // rises to 1200.
    if (!c.close_pass) want.drawdown_peak = rule_max(want.drawdown_peak, rule_min(realized, equity));
    want.max_drawdown = rule_max(want.max_drawdown, positive(want.drawdown_peak - equity));
    const double got = mark_equity(e, 100, c.net_profit);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(equity));
    EXPECT_EQ(describe(e.trading.marks), describe(want));
  }
}

}  // namespace
}  // namespace duru

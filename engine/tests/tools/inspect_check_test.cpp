// duru_inspect check: the checks before a script's first bar, in the order an offline run makes them, so that
// each script shows the first refusal the run would meet.
#include <gtest/gtest.h>

#include <string>

#include "run_view.hpp"

namespace {

// The exit status is not asked for here, so the comparison rests on the printed text alone, line
// end included.
std::string check_view(const std::string& script) {
  return duru::testing::inspect_output("check " + duru::testing::write_temp("check.duru", script));
}

// Most scripts carry two faults, and the expected text names the one reported first, so moving one
// check ahead of another shows up here.
TEST(InspectCheckTest, FirstRefusalInRunOrder) {
  const std::string v5 = "//@version=5\nstrategy(\"s\")\n";
  // Written ahead of the risk call in the fourth script, yet the risk scope error is the one
  // expected: the order follows the checks, not the position in the source.
  const std::string local_request = "if close > 0\n    d = request.security(\"X:Y\", \"60\", close)\n";
  const std::string local_risk = "if close > 0\n    strategy.risk.max_intraday_filled_orders(5)\n";
  // Reserving 5001 bars is refused where 300 passes. It loses to the request scope,
  // dynamic_requests and title errors, and surfaces in the version 6 script because the
  // conditional request is accepted there.
  const std::string bad_reservation = "x = close\nmax_bars_back(x, 5001)\n";
  struct Case {
    std::string script;
    std::string expected;
  };
  const Case cases[] = {
      {v5 + "x = close\nmax_bars_back(x, 300)\ny = x[1]\n", "ok\n"},
      {"//@version=5\nlibrary(\"l\")\nexport f() => 1\n",
       "error: a library cannot be executed as a standalone strategy\n"},
      {v5 + "m = syminfo.mincontract\n" + local_risk,
       "error: Duru version error: syminfo.mincontract is unavailable in v5; this builtin variable requires Duru "
       "v6 or later\n"},
      {v5 + local_request + local_risk,
       "error: Duru scope error: Cannot use strategy.risk.max_intraday_filled_orders in local scope\n"},
      {v5 + local_request + bad_reservation,
       "error: Duru request scope error: request.security() cannot be used in loops or conditional structures "
       "with dynamic_requests=false in Duru v5\n"},
      {"//@version=6\nstrategy(\"s\")\n" + local_request + bad_reservation,
       "error: unsupported max_bars_back: integer literal size outside supported history range\n"},
      {"//@version=5\nstrategy(dynamic_requests = input.bool(false))\n" + bad_reservation,
       "error: unsupported dynamic_requests setting: expected a constant boolean expression\n"},
      {"//@version=5\nstrategy(initial_capital = 10)\n" + bad_reservation, "error: strategy title is required\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(check_view(c.script), c.expected) << c.script;
}

}  // namespace

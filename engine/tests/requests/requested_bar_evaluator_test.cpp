// The per-bar requested evaluator: the self name's two columns, history offsets, the scalar calls.
#include <gtest/gtest.h>

#include "interpreter/script_run.hpp"
#include "request_run.hpp"
#include "requests/requested_bar_evaluator.hpp"
#include "setup/chart_binders.hpp"

namespace duru::testing {
namespace {

// The value texts of the top-level assignments' expressions evaluated at `bar` with s as the self name.
std::vector<std::string> at_bar(const std::string& header, const std::string& body, std::size_t bar) {
  RequestRun run = run_request_script(header + "s = close\n" + body, {}, new_chart_binding("EX:AAA"), "D", {});
  // EXPECT is used because ASSERT macros return void and cannot stand in a function that returns a
  // vector.
  EXPECT_EQ(run.error, "");
  RequestedSeries context;
  // The prices are all zero because the expressions read s instead; the day-long open times matter
  // only for dayofweek.
  for (int k = 0; k < 6; ++k) context.bars.push_back(RequestedBar{k * 86400000LL, 0, 0, 0, 0, 0, (k + 1) * 86400000LL});
  context.key = RequestKey{"EX:AAA", "D"};
  // The two columns use different tens, so a result shows which one was read: 10 to 15 is
  // previous, 20 to 23 is computed.
  const Column previous = {Value::number(10), Value::number(11), Value::number(12), Value::number(13),
                           Value::na(), Value::number(15)};
  const Column computed = {Value::number(20), Value::number(21), Value::na(), Value::number(23)};
  // Bars before 4 read computed and bars from 4 on read previous. At bar 5, s is 15 from previous,
  // while s[2] goes back to bar 3 and gives 23 from computed.
  const SelfReference self{"s", 4, previous, computed};
  std::vector<std::string> out;
  const std::vector<Statement>& statements = run.engine->program.statements;
  // Index 0 is s = close, which is skipped; the header call is not among the statements, so the
  // nine body lines give nine texts.
  for (std::size_t k = 1; k < statements.size(); ++k) {
    auto v = eval_requested_at_bar(*run.engine, statements[k].as<Assign>().value, bar, self, context, {}, 0);
    out.push_back(!v ? "error: " + v.error().to_string() : !*v ? "not handled" : short_text(**v));
  }
  return out;
}

TEST(RequestedBarEvaluator, SelfReferenceHistoryAndScalarCalls) {
  const std::string v5 = "//@version=5\nindicator(\"t\")\n";
  const std::string body =
      "a = s\nb = s[2]\nc = nz(s)\nd = nz(s, 5)\ne = math.round(s / 3, precision = 2)\nf = round(s)\n"
      "g = s > 20 ? dayofweek : -1\nh = math.abs(-s)\ni = close\n";
  // At bar 4 the self value is na, so nz falls back to 0 or 5, and s > 20 counts as false and
  // picks -1.
  EXPECT_EQ(at_bar(v5, body, 4), (std::vector<std::string>{"na", "na", "0.0", "5.0", "na", "not handled", "-1.0", "na",
                                                           "not handled"}));
  EXPECT_EQ(at_bar(v5, body, 5),
            (std::vector<std::string>{"15.0", "23.0", "15.0", "15.0", "5.0", "not handled", "-1.0", "15.0", "not handled"}));
  // At bar 3 the value 23 passes s > 20, so dayofweek is read: three days after the epoch's
  // Thursday is a Sunday, 1. The rounding is 23 / 3 to two places, 7.67.
  EXPECT_EQ(at_bar(v5, body, 3), (std::vector<std::string>{"23.0", "21.0", "23.0", "23.0", "7.67", "not handled", "1.0", "23.0",
                                                           "not handled"}));
  // Two bars back from bar 1 lies before the series, which gives na and not an error.
  EXPECT_EQ(at_bar(v5, "a = s[2]\n", 1), (std::vector<std::string>{"na"}));
  // The unprefixed round is handled under version 4 but not under version 5: 23 / 4 is 5.75,
  // rounded to 6.
  EXPECT_EQ(at_bar("//@version=4\nstudy(\"t\")\n", "a = round(s / 4)\n", 3), (std::vector<std::string>{"6.0"}));
  EXPECT_EQ(at_bar(v5, "a = math.round(s, 101)\n", 3),
            (std::vector<std::string>{"error: math.round() precision must be between 0 and 100"}));
}

}  // namespace
}  // namespace duru::testing

// Which requested expressions can reach a log call.
#include "analysis/log_call_analysis.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_scripts.hpp"

namespace duru {
namespace {

using testing::parse_test_expression;
using testing::parse_test_script;

const std::string kRefusal = "Duru logs in requested series context are not implemented: ";
const std::string kForbidden = "; chart fallback and log suppression are forbidden";
const std::string kDynamic = kRefusal + "unproved dynamic receiver in a log-containing program" + kForbidden;

TEST(LogCallAnalysis, RequestedExpressionTable) {
  struct Case {
    std::string script;  // a whole version 5 script
    const char* query;   // the requested expression
    std::string error;   // empty: accepted
  };
  const std::string decl = "indicator(\"t\")\n";
  const std::string report = "report(x) =>\n    log.info(\"x={0}\", x)\n    x\n";
  const std::string getter = "get() => array.from(1.0, 2.0)\n";
  const Case cases[] = {
      // Without log calls nothing is refused, not even a method on a computed receiver.
      {decl + getter, "get().size()", ""},
      {(decl + report), "report(close)", kRefusal + "report" + kForbidden},
      {(decl + report), "close + 1", ""},
      {(decl + report + "g() => report(1)\n"), "g()", kRefusal + "g" + kForbidden},
      {(decl + report + "g() => report(1)\nh() => g()\n"), "h() * 2", kRefusal + "h" + kForbidden},
      // A library-qualified call reaches through its last segment.
      {(decl + report), "lib.report(close)", kRefusal + "lib.report" + kForbidden},
      {(decl + report), "log.warning(\"w\")", kRefusal + "log.warning" + kForbidden},
      // In a program that logs, a method on a computed receiver may log.
      {(decl + report + getter), "get().size()", kDynamic},
      {(decl + report + getter + "k() => get().size()\n"), "k()", kRefusal + "k" + kForbidden},
      // One logging overload reaches the name.
      {(decl + "m(int a) => a\nm(float a, float b) =>\n    log.warning(\"w\")\n    a + b\n"), "m(1)",
       kRefusal + "m" + kForbidden},
      // A log call in the declaration arguments makes the program one that logs.
      {"indicator(\"t\", shorttitle = str.tostring(log.error(\"e\")))\n" + getter, "get().size()", kDynamic},
  };
  for (const Case& c : cases) {
    const Program program = parse_test_script(5, c.script);
    LogCallAnalysis analysis = check_log_calls(program);
    const Expression query = parse_test_expression(c.query);
    const Status status = check_requested_log_calls(analysis, query);
    EXPECT_EQ(status.ok() ? "" : status.error().to_string(), c.error) << c.script << "query: " << c.query;
    EXPECT_EQ(analysis.log_free_nodes.count(query.id), status.ok() && analysis.has_log_calls ? 1u : 0u);
  }
}

TEST(LogCallAnalysis, ReachingNamesAndFlag) {
  LogCallAnalysis quiet = check_log_calls(parse_test_script(5, "f() => close\n"));
  EXPECT_FALSE(quiet.has_log_calls);
  EXPECT_TRUE(quiet.log_reaching_names.empty());

  LogCallAnalysis logging = check_log_calls(parse_test_script(
      5, "a() => log.info(\"a\")\nb() => a()\nc() => b()\nd() => close\nlog.error(\"top\")\n"));
  EXPECT_TRUE(logging.has_log_calls);
  EXPECT_EQ(logging.log_reaching_names,
            (NameSet{"<unproved_dynamic_receiver>", "a", "b", "c", "log.error", "log.info", "log.warning"}));
}

// A long chain of functions, each calling the one declared before it, is followed once per name: a pass per
// link over every function would take minutes for this script.
TEST(LogCallAnalysis, LongCallChainIsReachedEndToEnd) {
  constexpr int kLinks = 20000;
  std::string script = "f0() => log.info(\"a\")\n";
  for (int k = 1; k < kLinks; ++k)
    script += "f" + std::to_string(k) + "() => f" + std::to_string(k - 1) + "()\n";
  script += "g() => close\n";
  const LogCallAnalysis analysis = check_log_calls(parse_test_script(5, script));
  EXPECT_EQ(analysis.log_reaching_names.size(), 4u + kLinks);
  EXPECT_EQ(analysis.log_reaching_names.count("f" + std::to_string(kLinks - 1)), 1u);
  EXPECT_EQ(analysis.log_reaching_names.count("g"), 0u);
}

TEST(LogCallAnalysis, CleanExpressionPassesAtOnceLater) {
  LogCallAnalysis analysis = check_log_calls(parse_test_script(5, "log.info(\"x\")\n"));
  Expression clean = parse_test_expression("close");
  ASSERT_TRUE(check_requested_log_calls(analysis, clean).ok());
  // A later expression of the same id is not examined again.
  Expression logging = parse_test_expression("log.info(\"y\")");
  logging.id = clean.id;
  EXPECT_TRUE(check_requested_log_calls(analysis, logging).ok());
}

}  // namespace
}  // namespace duru

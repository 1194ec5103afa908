// Which parameterless function bodies may reuse their result while no trade closes.
#include <gtest/gtest.h>

#include <string>

#include "analysis/cacheable_function_body.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

// The verdict for the body of f in "indicator(...)\nf() =>\n" + BODY (lines indented by four spaces).
bool cacheable(const std::string& body) {
  auto program = parse_script("indicator(\"t\")\nf() =>\n" + body);
  EXPECT_TRUE(program) << (program ? "" : program.error().to_string());
  if (!program) return false;
  for (const Statement& s : program->statements) {
    if (const auto* f = s.get_if<FunctionDecl>()) {
      NameSet known;
      bool reads = false;
      return is_cacheable_function_body(f->body, known, reads);
    }
  }
  ADD_FAILURE() << "no function";
  return false;
}

TEST(CacheableFunctionBody, Verdicts) {
  const std::string loop =
      "    for i = 0 to strategy.closedtrades - 1\n"
      "        sum := sum + strategy.closedtrades.profit(i)\n";
  struct Case {
    std::string body;
    bool expected;
  } cases[] = {
      {"    sum = 0.0\n" + loop + "    sum\n", true},
      {"    math.max(strategy.closedtrades, 1)\n", true},
      {"    nz(strategy.closedtrades.profit(0))\n", true},
      // No read of the closed trades.
      {"    x = 1\n    x + 1\n", false},
      // An if statement, a global, a var local, another builtin or a history reference.
      {"    sum = 0.0\n    if strategy.closedtrades > 0\n        sum := 1\n    sum\n", false},
      {"    sum = 0.0\n" + loop + "    sum + close\n", false},
      {"    var sum = 0.0\n" + loop + "    sum\n", false},
      {"    ta.sma(strategy.closedtrades, 3)\n", false},
      {"    sum = strategy.closedtrades\n    sum[1]\n", false},
      {"    strategy.opentrades.profit(0) + strategy.closedtrades\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(cacheable(c.body), c.expected) << c.body;
}

}  // namespace
}  // namespace duru

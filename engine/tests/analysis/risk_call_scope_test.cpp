// The intraday filled-orders risk rule: allowed at the global scope, refused in any local block.
#include "analysis/risk_call_scope.hpp"

#include <gtest/gtest.h>

#include "syntax/expression_parser.hpp"
#include "test_scripts.hpp"

namespace duru {
namespace {

using testing::parse_test_script;

// Compared in full with the error text, so any change to the wording or prefix of the message must
// be made here too.
constexpr const char* kRefused =
    "Duru scope error: Cannot use strategy.risk.max_intraday_filled_orders in local scope";

// The expected result depends on the block the call stands in and on the script version, not on
// whether the branch would ever run: the body of "while false" is refused as well.
TEST(RiskCallScopeTest, LocalCallsAreRefusedFromVersionFive) {
  struct Case {
    unsigned version;  // 0: no version annotation
    const char* body;
    bool refused;
  };
  // Conditions and loop bounds belong to the enclosing scope, so a call there is accepted at the
  // top level, as it is in a ternary or nested in another call's arguments. Function bodies and
  // parameter defaults are local. An if used as a value is local too, unlike in the request scope
  // check. The last three rows need an exact, case-sensitive name that is actually called.
  const Case cases[] = {
      {5, "strategy.risk.max_intraday_filled_orders(5)", false},
      {6, "strategy.risk.max_intraday_filled_orders(5)", false},
      {5, "if close > 0\n    strategy.risk.max_intraday_filled_orders(5)", true},
      {6, "if close > 0\n    x = 1\nelse\n    strategy.risk.max_intraday_filled_orders(5)", true},
      {5, "for i = 0 to 3\n    strategy.risk.max_intraday_filled_orders(5)", true},
      {5, "for x in a\n    strategy.risk.max_intraday_filled_orders(5)", true},
      {5, "while false\n    strategy.risk.max_intraday_filled_orders(5)", true},
      {5, "f() =>\n    strategy.risk.max_intraday_filled_orders(5)", true},
      {5, "f(x = strategy.risk.max_intraday_filled_orders(5)) => x", true},
      {5, "x = close > 0 ? strategy.risk.max_intraday_filled_orders(5) : na", false},
      {5, "x = if close > 0\n    strategy.risk.max_intraday_filled_orders(5)", true},
      {5, "x = f(strategy.risk.max_intraday_filled_orders(5))", false},
      {5, "if strategy.risk.max_intraday_filled_orders(5)\n    x = 1", false},
      {5, "for i = 0 to strategy.risk.max_intraday_filled_orders(5)\n    x = 1", false},
      {5, "if close > 0\n    f(g(strategy.risk.max_intraday_filled_orders(5)))", true},
      {4, "if close > 0\n    strategy.risk.max_intraday_filled_orders(5)", false},
      {0, "if close > 0\n    strategy.risk.max_intraday_filled_orders(5)", false},
      {5, "if close > 0\n    strategy.risk.max_intraday_filled_Orders(5)", false},
      {5, "if close > 0\n    x = strategy.risk.max_intraday_filled_orders", false},
      {5, "if close > 0\n    strategy.risk.max_intraday_filled_orders.x(5)", false},
  };
  for (const Case& c : cases) {
    // Used only in failure messages; the parser gets the version and body separately.
    const std::string text = "v" + std::to_string(c.version) + "\n" + c.body;
    const Status status = check_risk_call_scope(parse_test_script(c.version, c.body));
    if (c.refused) {
      // The error is read next and exists only on failure, so the test must stop if the status is
      // ok.
      ASSERT_FALSE(status.ok()) << text;
      EXPECT_EQ(status.error().to_string(), kRefused);
    } else {
      // The conditional keeps error() from being read on an ok status, since the message is built
      // from the same object.
      EXPECT_TRUE(status.ok()) << text << "\n" << (status.ok() ? "" : status.error().to_string());
    }
  }
}

// The parser admits only literals as field defaults, so this tree is built by hand.
TEST(RiskCallScopeTest, TypeFieldDefaultsAreLocal) {
  ParseContext context;
  Result<Expression> call = parse_expression(context, "strategy.risk.max_intraday_filled_orders(5)");
  ASSERT_TRUE(call.ok());
  TypeDecl type;
  type.name = "T";
  // Moves the expression out of the result, so call must not be read after this; the ASSERT above
  // ensures that there is a value to take.
  type.fields.push_back(TypeField{"n", std::string("int"), std::move(call).value(), false});
  Program program;
  // No parser fills in the version here, and the rule applies from version 5, so it has to be set
  // by hand.
  program.version = 5;
  program.statements.push_back(Statement{std::move(type)});
  const Status status = check_risk_call_scope(program);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().to_string(), kRefused);
  // The same tree passes under version 4, which shows that the version decides and not the way the
  // tree was built.
  program.version = 4;
  EXPECT_TRUE(check_risk_call_scope(program).ok());
}

}  // namespace
}  // namespace duru

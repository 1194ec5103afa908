// The request scope under dynamic_requests=false: request calls refused in loops and conditional structures.
#include "analysis/request_scope.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_scripts.hpp"

namespace duru {
namespace {

using testing::parse_test_script;

std::string check(unsigned version, const std::string& body) {
  Status status = check_dynamic_requests_scope(parse_test_script(version, body));
  return status ? "ok" : status.error().to_string();
}

std::string local_error(const std::string& name, unsigned version) {
  return "Duru request scope error: " + name +
         "() cannot be used in loops or conditional structures with dynamic_requests=false in Duru v" +
         std::to_string(version);
}

// A chain of `length` functions f0 .. f<length-1>, each calling the next, the last one a request, with f0
// called inside a loop.
std::string call_chain(unsigned length) {
  std::string text = "strategy(\"s\", dynamic_requests = false)\n";
  for (unsigned k = 0; k + 1 < length; ++k)
    text += "f" + std::to_string(k) + "() => f" + std::to_string(k + 1) + "()\n";
  text += "f" + std::to_string(length - 1) + "() => request.security(\"X:Y\", \"60\", close)\n";
  return text + "for i = 0 to 1\n    x = f0()\n";
}

TEST(RequestScopeTest, LocalRequestCalls) {
  const std::string request = "request.security(\"X:Y\", \"60\", close)";
  const std::string function = "f() => " + request + "\n";
  const std::string off = "strategy(\"s\", dynamic_requests = false)\n";
  const std::string ambiguous = "unsupported static request scope through ambiguous overload f";
  struct Case {
    unsigned version;  // 0: no version annotation
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {5, "if close > 0\n    d = " + request, local_error("request.security", 5)},
      {5, "d = " + request, "ok"},
      {5, "d = close > 0 ? " + request + " : na", "ok"},  // the ternary is not a local scope
      {5, "if " + request + " > 0\n    x = 1", "ok"},     // nor the condition of an if
      {5, "x = if close > 0\n    " + request, "ok"},  // an if expression is a conditional with block branches
      {5, "for i = 0 to 2\n    x = " + request, local_error("request.security", 5)},
      {5, "for v in a\n    x = request.security_lower_tf(\"X:Y\", \"1\", close)",
       local_error("request.security_lower_tf", 5)},
      {5, "while close > 0\n    x = " + request, local_error("request.security", 5)},
      {5, "if close > 0\n    x = 1\nelse\n    x = nz(" + request + ")", local_error("request.security", 5)},
      {5, function + "if close > 0\n    x = f()", "ok"},  // version 5 follows no user function
      {5, "strategy(\"s\", dynamic_requests = true)\nif close > 0\n    d = " + request, "ok"},
      {5, "strategy(\"s\", dynamic_requests = not false)\nif close > 0\n    d = " + request, "ok"},
      {5, "strategy(\"s\", dynamic_requests = input.bool(true))\nd = 1",
       "unsupported dynamic_requests setting: expected a constant boolean expression"},
      {6, "if close > 0\n    d = " + request, "ok"},
      {6, off + "if close > 0\n    d = " + request, local_error("request.security", 6)},
      {6, off + function + "for i = 0 to 1\n    x = f()", local_error("f", 6)},
      {6, off + function + "x = f()", "ok"},
      {6, off + function + "g() =>\n    if close > 0\n        f()\ny = g()", local_error("f", 6)},
      // Only the overload that binds counts; when both bind and disagree, the call is ambiguous.
      {6, off + "f(a) => " + request + "\nf(a, b) => a + b\nfor i = 0 to 1\n    x = f(1)", local_error("f", 6)},
      {6, off + "f(a) => a\nf(a, b) => " + request + "\nfor i = 0 to 1\n    x = f(1)", "ok"},
      {6, off + "f(a) => " + request + "\nf(a, b = 1) => a\nfor i = 0 to 1\n    x = f(1)", ambiguous},
      {6, off + "f(a) => " + request + "\nf(b) => " + request + "\nfor i = 0 to 1\n    x = f(1)",
       local_error("f", 6)},
      {6, off + "method sec(float s) => request.security(\"X:Y\", \"60\", s)\nfor i = 0 to 1\n    x = close.sec()",
       local_error("close.sec", 6)},
      {6, off + "sec(float s) => request.security(\"X:Y\", \"60\", s)\nfor i = 0 to 1\n    x = close.sec()", "ok"},
      {6, off + "g(n) => n > 0 ? g(n - 1) : 0\nfor i = 0 to 1\n    x = g(3)", "ok"},
      {6, off + "g(n) => n > 0 ? g(n - 1) : " + request + "\nfor i = 0 to 1\n    x = g(3)", local_error("g", 6)},
      {6, call_chain(33), local_error("f0", 6)},
      {6, call_chain(34), "unsupported static request scope through ambiguous overload f0"},
      {4, "strategy(\"s\", dynamic_requests = input.bool(true))\nif close > 0\n    d = " + request, "ok"},
      {0, "if close > 0\n    d = " + request, "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.version, c.body), c.expected) << c.body;
}

// Functions that each call the next one twice would take exponential time to follow; the walk stops at its
// work budget with an error of its own instead.
TEST(RequestScopeTest, FollowingCallsIsBounded) {
  std::string text = "strategy(\"s\", dynamic_requests = false)\n";
  for (unsigned k = 0; k < 30; ++k)
    text += "f" + std::to_string(k) + "() => f" + std::to_string(k + 1) + "() + f" + std::to_string(k + 1) + "()\n";
  text += "f30() => 1\nfor i = 0 to 1\n    x = f0()\n";
  EXPECT_EQ(check(6, text), "unsupported static request scope: the calls behind f0 exceed the analysis limits");
}

}  // namespace
}  // namespace duru

// Binding of log call arguments to message slots.
#include <gtest/gtest.h>

#include <string>

#include "builtins/core/log_binding.hpp"
#include "../builtin_harness.hpp"

namespace duru {
namespace {

// lg(...): "format 0,1,2" or "message 0", or the binding's error.
Result<Value> binding_probe(Engine&, const BuiltinCall& call) {
  // A binding error leaves the probe here, so the table below can check slots and error texts
  // through one string.
  DURU_TRY_ASSIGN(LogBinding b, format_log_message(call.args, "log.info"));
  std::string out = b.format ? "format" : "message";
  // Slots are listed in the order the arguments were written. The text is slot 0 and argN is slot
  // N + 1, so arg1 = 2, arg0 = 1 after the text gives "format 0,2,1".
  for (std::size_t i = 0; i < b.slots.size(); ++i) out += (i ? "," : " ") + std::to_string(b.slots[i]);
  return Value::string(out);
}

TEST(LogBindingTest, SlotsAndMessages) {
  struct Case {
    const char* call;
    const char* expected;
  };
  // A lone positional text is a message; formatString or further arguments select format mode.
  // arg18446744073709551615 overflows because its slot would be 2^64, while the index one lower
  // still fits and fails only for the gap before it.
  const Case cases[] = {
      {"lg(\"a {0} {1}\", 1, 2)", "format 0,1,2"},
      {"lg(\"a\")", "message 0"},
      {"lg(message = \"a\")", "message 0"},
      {"lg(formatString = \"a\")", "format 0"},
      {"lg(formatString = \"a {0}\", arg0 = 1)", "format 0,1"},
      {"lg(\"a {0} {1}\", arg1 = 2, arg0 = 1)", "format 0,2,1"},
      {"lg()", "log.info requires a message or formatString"},
      {"lg(arg1 = 1, formatString = \"a\")", "log.info: missing argument before slot 2"},
      {"lg(\"a\", arg0 = 1, 2)", "log.info: positional argument follows a named argument"},
      {"lg(\"a\", message = 1)", "log.info: unknown argument message"},
      {"lg(formatString = \"a\", arg00 = 1)", "log.info: unknown argument arg00"},
      {"lg(formatString = \"a\", arg-1 = 1)", "parse"},
      {"lg(arg0 = 1)", "log.info: unknown argument arg0"},
      {"lg(\"a\", 1, arg0 = 2)", "log.info: duplicate argument slot 1"},
      {"lg(\"a\", formatString = \"b\")", "log.info: duplicate argument slot 0"},
      {"lg(formatString = \"a\", arg18446744073709551615 = 1)", "log.info: argument index overflow"},
      {"lg(formatString = \"a\", arg18446744073709551614 = 1)",
       "log.info: missing argument before slot 18446744073709551615"},
      {"lg(formatString = \"a\", arg99999999999999999999 = 1)", "log.info: argument index overflow"},
  };
  for (const Case& c : cases) {
    std::string got = testing::eval_routed(c.call, {{"lg", binding_probe}});
    // "parse" is a marker, not an expected text: arg-1 is no argument name, and just the error
    // prefix is checked.
    if (std::string(c.expected) == "parse") {
      EXPECT_TRUE(got.starts_with("parse error") || got.starts_with("error")) << c.call << " -> " << got;
      continue;
    }
    // The first word decides the wrapping, so an expected error text must not begin with "format"
    // or "message".
    const bool ok = std::string(c.expected).starts_with("format") || std::string(c.expected).starts_with("message");
    EXPECT_EQ(got, ok ? "String(\"" + std::string(c.expected) + "\")" : "error: " + std::string(c.expected))
        << c.call;
  }
}

}  // namespace
}  // namespace duru

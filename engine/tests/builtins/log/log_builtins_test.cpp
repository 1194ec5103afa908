// log.info / log.warning / log.error: binding, message and format modes, records; runtime.error.
#include "builtins/log/log_builtins.hpp"

#include <gtest/gtest.h>

#include "../../interpreter/call_harness.hpp"
#include "setup/builtin_library.hpp"

namespace duru {
namespace {

// The script's last log record's message, or the error of the run.
std::string logged(const std::string& call, unsigned version = 5, const std::string& before = "") {
  // The text in before is joined directly to the call, so it has to end with its own newline.
  testing::CallHarness h("//@version=" + std::to_string(version) + "\n" + before + call + "\n",
                         &builtin_library());
  std::string run = h.run_bars(1, {});
  // With no names to print, one successful bar gives an empty string; anything else is the error
  // of the run.
  if (!run.empty()) return run;
  const LogState& log = h.engine().builtin_states.get<LogState>();
  // Tells a call that ran but logged nothing apart from one that logged an empty message.
  if (log.records.empty()) return "no record";
  return log.records.back().message;
}

// Message mode copies braces and quotes unchanged, which is why "it's {x" passes there. In format
// mode a placeholder without an argument stays as written: { +1 } reads index 1 and prints 2,
// while {2} remains. Plain numbers are grouped and cut to three decimals, and the integer modifier
// turns 1234.5 into 1,235, where rounding half to even would give 1,234.
TEST(LogBuiltins, MessageAndFormatModes) {
  // Format texts use the script's own quoting: the single quote is the format's quote character.
  const std::pair<const char*, const char*> cases[] = {
      {"log.info(\"Price {0}\")", "Price {0}"},
      {"log.info(message = \"it's {x\")", "it's {x"},
      {"log.info(formatString = \"Price {0}\")", "Price {0}"},
      {"log.info(\"{0} and {1}\", 1, 2)", "1 and 2"},
      {"log.warning(\"{1}\", \"a\", \"b\")", "b"},
      {"log.error(\"{0}\", true)", "true"},
      {"log.info(\"{0}\", 1234567.891234)", "1,234,567.891"},
      {"log.info(\"{0}\", na)", "NaN"},
      {"log.info(\"'{0}'\", 1)", "{0}"},
      {"log.info(\"it''s {0}\", 1)", "it's 1"},
      {"log.info(\"a'}'b\", 1)", "a}b"},
      {"log.info(\"{ +1 }{2}\", 1, 2)", "2{2}"},
      {"log.info(\"{0,number,currency}\", 1234.5)", "$1,234.50"},
      {"log.info(\"{0,number,integer}\", 1234.5)", "1,235"},
      {"log.info(\"{0,number,percent}\", 0.25)", "25%"},
      {"log.info(\"{0, number}\", 0.5)", "0.5"},
      {"log.info(\"{0,number,#,##0.00}\", 3)", "3.00"},
      {"log.info(\"{0}\", arg0 = 5)", "5"},
      {"log.info(formatString = \"{1}{0}\", arg1 = \"b\", arg0 = \"a\")", "ba"},
  };
  for (const auto& [call, expected] : cases) EXPECT_EQ(logged(call), expected) << call;
}

// Most of these calls carry a second argument to force format mode; alone, a text such as "a{}"
// would be logged as it stands. Unknown modifiers, patterns and argument types fail instead of
// falling back to some other rendering. An na or a number is refused as the text itself, although
// both are accepted as values for {0}.
TEST(LogBuiltins, FormatErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"log.info(\"a{}\", 1)", "error: log: invalid placeholder {}"},
      {"log.info(\"{x}\", 1)", "error: log: invalid placeholder {x}"},
      {"log.info(\"{-1}\", 1)", "error: log: invalid placeholder {-1}"},
      {"log.info(\"a}b\", 1)", "error: log: unbalanced format braces"},
      {"log.info(\"a{0\", 1)", "error: log: unbalanced format braces"},
      {"log.info(\"{0{1}\", 1)", "error: log: unbalanced format braces"},
      {"log.info(\"{0,date}\", 0)",
       "error: log: unsupported format modifier date; no approximate format was substituted"},
      {"log.info(\"{0,number}\", \"x\")", "error: log: number modifier requires a numeric argument"},
      {"log.info(\"{0,number,abc}\", 1)",
       "error: log: unsupported numeric format pattern abc; no approximate format was substituted"},
      {"log.info(\"{0}\", array.from(1))",
       "error: log: unsupported formatted argument type; no debug representation was substituted"},
      {"log.info(na)", "error: log.info: message/formatString must be a non-missing string"},
      {"log.info(1)", "error: log.info: message/formatString must be a non-missing string"},
      {"log.info(\"{0}\", log.info(\"v\"))", "error: cannot use void as a value"},
  };
  for (const auto& [call, expected] : cases) EXPECT_EQ(logged(call), expected) << call;
}

// With two arguments the call is in format mode, whose text is named formatString, so message is
// unknown there. Argument numbers take no leading zero: arg01 is not arg1. For arg0 = 1, arg1 = 2
// the bound slots are 1 and 2, and the error names slot 2 although the empty one is slot 0.
TEST(LogBuiltins, Binding) {
  const std::pair<const char*, const char*> cases[] = {
      {"log.info()", "error: log.info requires a message or formatString"},
      {"log.info(\"v\", arg5 = 1)", "error: log.info: missing argument before slot 6"},
      {"log.info(\"v\", 1, arg0 = 2)", "error: log.info: duplicate argument slot 1"},
      {"log.info(\"v\", arg01 = 1)", "error: log.info: unknown argument arg01"},
      {"log.info(\"v\", x = 1)", "error: log.info: unknown argument x"},
      {"log.warning(message = \"v\", arg0 = 1)", "error: log.warning: unknown argument message"},
      {"log.info(x = \"v\")", "error: log.info: unknown argument x"},
      {"log.info(arg0 = \"v\")", "error: log.info: unknown argument arg0"},  // message mode has no arg names
      {"log.error(arg0 = 1, \"v\")", "error: log.error: positional argument follows a named argument"},
      {"log.info(arg0 = 1, arg1 = 2)", "error: log.info: missing argument before slot 2"},
      {"log.info(\"v\", arg18446744073709551615 = 1)", "error: log.info: argument index overflow"},
      {"log.info(\"v\", arg99999999999999999999 = 1)", "error: log.info: argument index overflow"},
  };
  for (const auto& [call, expected] : cases) EXPECT_EQ(logged(call), expected) << call;
}

TEST(LogBuiltins, ShadowingAndLength) {
  // A script variable named log hides the namespace, and the call then fails instead of logging.
  EXPECT_EQ(logged("log.info(\"x\")", 5, "log = 1\n"), "error: log.info: unresolved shadowed log namespace");
  // A user type of that name hides it just the same.
  EXPECT_EQ(logged("log.info(\"x\")", 5, "type log\n    int a\n"),
            "error: log.info: unresolved shadowed log namespace");
  // Exactly 4096 characters is still allowed.
  EXPECT_EQ(logged("log.info(\"" + std::string(4096, 'a') + "\")"), std::string(4096, 'a'));
  // The first call expands to 2048 + 2048 = 4096 characters and passes; the second reaches 2049 +
  // 2048 = 4097 and stops the run. The limit applies to the expanded text, since neither format
  // text is that long.
  EXPECT_EQ(logged("log.info(\"{0}{0}\", \"" + std::string(2048, 'a') + "\") \nlog.info(\"" +
                   std::string(2049, 'b') + "{0}\", \"" + std::string(2048, 'a') + "\")"),
            "error: String is too long 4097, max allowed length is 4096.");
  // Version 6 does not apply this limit: the same 4097 characters are logged in full.
  EXPECT_EQ(logged("log.info(\"" + std::string(2049, 'b') + "{0}\", \"" + std::string(2048, 'a') + "\")", 6).size(),
            4097u);
}

TEST(LogBuiltins, Records) {
  testing::CallHarness h("//@version=5\nlog.info(\"a\")\nlog.error(\"{0}\", close)\n", &builtin_library());
  // Set before the run because the records are expected to carry this timeframe.
  h.engine().chart_timeframe = Value::string("60");
  // Two bars without names leave just the separator, which shows that neither bar failed.
  ASSERT_EQ(h.run_bars(2, {}), " | ");
  const LogState& log = h.engine().builtin_states.get<LogState>();
  // Two calls on two bars give four records; this has to hold before records[3] is read.
  ASSERT_EQ(log.records.size(), 4u);
  // The counter holds the number for the next record, so it is one ahead of the last record's 3.
  EXPECT_EQ(log.sequence, 4u);
  const LogRecord& last = log.records[3];
  // The second bar closes at 11, and {0} prints it without a decimal part.
  EXPECT_EQ(last.message, "11");
  EXPECT_EQ(last.sequence, 3u);
  EXPECT_EQ(last.bar_index, 1u);
  // log.error is level 2; log.info, checked below through the first record, is level 0.
  EXPECT_EQ(last.level, 2u);
  EXPECT_EQ(last.timeframe, "60");
  EXPECT_EQ(last.duru_version, 5u);
  EXPECT_EQ(last.bar_phase, 0u);
  EXPECT_FALSE(last.intrabar_rerun);
  EXPECT_EQ(log.records[0].level, 0u);
  // The id belongs to the call site: the two calls of one bar differ, while records 0 and 2 are
  // the same log.info on successive bars.
  EXPECT_NE(log.records[0].call_id, log.records[1].call_id);
  EXPECT_EQ(log.records[0].call_id, log.records[2].call_id);
  // A failing call appends nothing.
  testing::CallHarness g("//@version=5\nlog.info(\"a\")\nlog.info(\"}\", 1)\n", &builtin_library());
  EXPECT_EQ(g.run_bars(1, {}), "error: log: unbalanced format braces");
  // The first call had already logged when the second failed, so 1 means that the failing call
  // used up no sequence number.
  EXPECT_EQ(g.engine().builtin_states.get<LogState>().sequence, 1u);
}

TEST(LogBuiltins, RuntimeError) {
  // Here the error text is itself the result, so the helper returns the run's output without
  // looking at log records.
  auto run = [](const std::string& call) {
    testing::CallHarness h("//@version=5\n" + call + "\n", &builtin_library());
    return h.run_bars(1, {});
  };
  // The script's message is prefixed with the index of the bar it stopped on, here 0.
  EXPECT_EQ(run("runtime.error(\"stop\")"), "error: Error on bar 0: stop");
  EXPECT_EQ(run("runtime.error(message = \"stop\")"), "error: Error on bar 0: stop");
  // A wrong name is reported as such even though the number of arguments is right.
  EXPECT_EQ(run("runtime.error(msg = \"x\")"), "error: runtime.error does not accept argument msg; expected message");
  EXPECT_EQ(run("runtime.error()"), "error: runtime.error requires exactly one message argument");
  EXPECT_EQ(run("runtime.error(\"a\", \"b\")"), "error: runtime.error requires exactly one message argument");
  // An na or a number is not turned into text; each has its own error.
  EXPECT_EQ(run("runtime.error(na)"), "error: runtime.error message is na; semantics are not yet verified");
  EXPECT_EQ(run("runtime.error(1)"), "error: runtime.error message must be a string");
}

}  // namespace
}  // namespace duru

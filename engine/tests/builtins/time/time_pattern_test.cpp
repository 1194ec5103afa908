// str.format_time and the date-time pattern formatter.
#include "builtins/time/time_pattern.hpp"

#include <gtest/gtest.h>

#include "../builtin_harness.hpp"

namespace duru {
namespace {

using testing::EvalHarness;
using testing::HarnessOptions;

// The arguments are pasted into the call as source text, so a case must carry its own quotes and
// commas. This also lets a case pass named, missing or surplus arguments.
std::string format_time(const std::string& arguments, const char* chart_zone = nullptr) {
  EvalHarness h("str.format_time(" + arguments + ")", HarnessOptions{5, false});
  if (!h.parsed()) return "parse error: " + h.parse_error();
  testing::route(h.services(), {"str.format_time", builtin_str_format_time});
  // The zone is stored as a builtin value before evaluation, and the formatter uses it only when
  // the call gives no zone.
  if (chart_zone)
    h.engine().store.builtin_values.set(h.engine().names.intern("syminfo.timezone"), Value::string(chart_zone));
  return h.eval();
}

TEST(TimePattern, Patterns) {
  struct Case {
    const char* time;
    const char* zone;
    const char* pattern;
    const char* expected;
  };
  const char* march5 = "1709596800000";  // 2024-03-05T00:00Z, a Tuesday
  // The 12-hour clock runs from 0 to 11, so noon prints 0 PM and 13:00 prints 01 PM. S prints the
  // milliseconds as a number padded to its width: 123 becomes 0123 under SSSS. D counts days, 31 +
  // 29 + 5 = 65 for 5 March 2024. Letters without a meaning, such as q and k, are copied. For year
  // -1 the sign takes part of the width, giving -001, and yy wraps round to 99.
  const Case cases[] = {
      {"0", "UTC", "yy-M-d h:m a", "70-1-1 0:0 AM"},
      {"0", "Asia/Kolkata", "HH:mm z", "05:30 +05:30"},
      {"0", "America/St_Johns", "Z z", "-0330 -03:30"},
      {"0", "UTC", "'at' HH", "at 00"},
      {"0", "UTC", "''", "'"},
      {"0", "UTC", "'it''s'", "it's"},
      {march5, "UTC", "EEE, d MMM yyyy", "Tue, 5 Mar 2024"},
      {march5, "UTC", "EEEE MMMM", "Tuesday March"},
      {march5, "UTC", "D w W dd MM", "65 10 1 05 03"},
      {"0", "UTC", "z, zzz", "+00:00, +00:00"},
      {"0", "UTC", "Z, ZZZZ", "+0000, +0000"},
      {"0", "UTC", "qQ kkk", "qQ kkk"},
      {"1704067200000", "UTC", "yyyyy", "02024"},
      {"1123", "UTC", "S, SSSS, SSS", "123, 0123, 123"},
      {"7", "UTC", "SSS", "007"},
      {"-1", "UTC", "yyyy-MM-dd HH:mm:ss.SSS", "1969-12-31 23:59:59.999"},
      {"43200000", "UTC", "h a", "0 PM"},
      {"46800000", "UTC", "hh a", "01 PM"},
      {"0", "UTC", "HH:mm 'ü{x}' €", "00:00 ü{x} €"},
      {"-62198755200000", "UTC", "y yy yyyy", "-1 99 -001"},  // 1 January of year -1
      {"0", "UTC", "'open", "error: str.format_time has an unmatched quote in format"},
      {"0", "UTC", "zzzz", "error: str.format_time full timezone names are not yet supported"},
  };
  for (const Case& c : cases) {
    // The call takes the pattern before the zone, the reverse of the struct. A pattern may not
    // contain a double quote, since it is pasted between two of them.
    std::string arguments = std::string(c.time) + ", \"" + c.pattern + "\", \"" + c.zone + "\"";
    // A successful result is shown as String("..."), so plain expectations are wrapped to match,
    // while error texts are compared as they stand.
    EXPECT_EQ(format_time(arguments), std::string(c.expected).starts_with("error: ")
                                          ? std::string(c.expected)
                                          : "String(\"" + std::string(c.expected) + "\")")
        << c.pattern;
  }
}

TEST(TimePattern, Arguments) {
  // An na time answers "na" before the other arguments are checked, so the 5 and the 7 raise no
  // error. The value 1e18 is finite and passes the first check, but lies outside the calendar and
  // fails later with another message.
  const std::pair<const char*, const char*> cases[] = {
      {"0", "String(\"1970-01-01T00:00:00+0000\")"},
      {"time = 0, format = \"HH\", timezone = \"Asia/Kolkata\"", "String(\"05\")"},
      {"0, \"HH\", timezone = \"UTC\", timezone = \"Asia/Kolkata\"", "String(\"05\")"},  // the later name
      {"na, 5", "String(\"na\")"},
      {"na, \"'\", 7", "String(\"na\")"},
      {"\"0\", \"yyyy\"", "String(\"1970\")"},
      {"", "error: str.format_time missing time argument"},
      {"format = \"HH\"", "error: str.format_time missing time argument"},
      {"1, 2, 3, 4", "error: str.format_time accepts at most three positional arguments"},
      {"nan", "error: str.format_time requires a finite millisecond timestamp"},
      {"1e300", "error: str.format_time requires a finite millisecond timestamp"},
      {"\"x\"", "error: failed to coerce string to number: invalid float literal"},
      {"0, 5", "error: str.format_time format must be a string"},
      {"0, na", "error: str.format_time format must be a string"},
      {"0, \"HH\", 5", "error: str.format_time timezone must be a string"},
      {"0, \"HH\", \"Mars/X\"", "error: unsupported timezone: Mars/X"},
      {"1e18", "error: invalid timestamp: 1000000000000000000"},
  };
  for (const auto& [arguments, expected] : cases) EXPECT_EQ(format_time(arguments), expected) << arguments;
  // Without a zone argument the chart's zone is used.
  EXPECT_EQ(format_time("0", "Asia/Kolkata"), "String(\"1970-01-01T05:30:00+0530\")");
  // Midnight UTC would be hour 05 in the chart's zone, so 00 shows that the argument takes
  // precedence.
  EXPECT_EQ(format_time("0, \"HH\", \"UTC\"", "Asia/Kolkata"), "String(\"00\")");
}

}  // namespace
}  // namespace duru

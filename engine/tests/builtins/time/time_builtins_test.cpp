// time(), time_close(), the calendar functions, timestamp() and testPeriod.
#include "builtins/time/time_builtins.hpp"

#include <gtest/gtest.h>

#include "../builtin_harness.hpp"
#include "builtins/time/timestamp.hpp"
#include "interpreter/engine_state.hpp"

namespace duru {
namespace {

using testing::EvalHarness;
using testing::HarnessOptions;

// The order matters: the TestPeriod test picks its route by index 3, so a new entry belongs after
// testPeriod.
const std::vector<testing::Route> kRoutes = {
    {"time", builtin_time},
    {"time_close", builtin_time_close},
    {"timestamp", builtin_timestamp},
    {"testPeriod", builtin_test_period},
};

// The calendar functions are one handler; the dispatcher passes the component's name.
void route_components(testing::TestServices& services) {
  for (const char* name : {"year", "month", "dayofmonth", "dayofweek", "hour", "minute", "second", "weekofyear"}) {
    // The lambda copies the pointer, not the text. That holds after the loop because the names are
    // string literals, which live as long as the program.
    services.handlers[name] = [name](Engine& engine, const Expression& call) {
      const auto& c = call.as<Call>();
      BuiltinCall bc{c.args, slot_for_node(engine, call.id), call.id};
      // All eight names reach the same builtin, so this text is what selects the component to
      // return.
      bc.text = name;
      return builtin_time_component(engine, bc);
    };
  }
}

// The expression on a bar opening at 2024-01-02T10:30Z.
std::string eval_at_bar(const std::string& expression) {
  EvalHarness h(expression, HarnessOptions{5, false});
  // A parse failure comes back as ordinary text, so it shows up as a mismatch against the expected
  // string.
  if (!h.parsed()) return "parse error: " + h.parse_error();
  for (const auto& r : kRoutes) testing::route(h.services(), r);
  route_components(h.services());
  // This replaces the harness's own bar time, which is midnight of the same day. The bar's close
  // time is not touched, so time_close() without arguments still answers from the harness, one
  // minute after midnight.
  h.engine().bar_time = 1704191400000;
  // An empty timeframe text falls back to this one: time("") rounds 10:30 down to the hour, 10:00.
  h.engine().chart_timeframe = Value::string("60");
  return h.eval();
}

struct Case {
  const char* expression;
  const char* expected;
};

// Every case gets a new harness through eval_at_bar, so no variable or call state passes from one
// expression to the next.
void expect_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(eval_at_bar(c.expression), c.expected) << c.expression;
}

TEST(TimeBuiltins, TimestampFromDateText) {
  // An offset in the text is subtracted to reach UTC: 10:30 +0200 is 08:30Z and 10:30 -0100 is
  // 11:30Z. In the all-numeric form with the year last, the day comes first. A text without an
  // offset is read as UTC, even when a timezone argument is given: the Asia/Kolkata case still
  // yields midnight UTC. Outer spaces are dropped, but trailing characters such as the x make the
  // text unsupported.
  expect_cases({
      {"timestamp(\"2024-01-15 10:30 +0200\")", "Number(1705307400000.0)"},
      {"timestamp(\"15 01 2024 10:30 -0100\")", "Number(1705318200000.0)"},
      {"timestamp(\"15 Jan 2024\")", "Number(1705276800000.0)"},
      {"timestamp(\"15 January 2024 10:30\")", "Number(1705314600000.0)"},
      {"timestamp(\"  2024-01-15 10:30 \")", "Number(1705314600000.0)"},
      {"timestamp(dateString = \"2024-01-15\", timezone = \"Asia/Kolkata\")", "Number(1705276800000.0)"},
      {"timestamp(\"Jan 15 2024\")", "error: timestamp received an unsupported date string: Jan 15 2024"},
      {"timestamp(\"2024-01-15 10:30x\")", "error: timestamp received an unsupported date string: 2024-01-15 10:30x"},
      {"timestamp(\"UTC\")", "error: timestamp received an unsupported date string: UTC"},
      {"timestamp(dateString = 5)", "error: timestamp dateString must be a string"},
  });
}

TEST(TimeBuiltins, TimestampFromFields) {
  // Fields outside their usual range carry over: month 13 of 2024 is January 2025, day 0 of March
  // is 29 February, hour 24 is the next midnight and minute -1 is 23:59 the day before. An na
  // month counts as 0, giving December 2023. Fractions are cut off, and a seventh number changes
  // nothing. A leading text is the zone once date fields follow it, and UTC+5 puts local midnight
  // five hours earlier in UTC.
  expect_cases({
      {"timestamp(2024, 13, 1, 0, 0)", "Number(1735689600000.0)"},
      {"timestamp(2024, 3, 0, 0, 0)", "Number(1709164800000.0)"},
      {"timestamp(2024, 1, 1, 24, 0)", "Number(1704153600000.0)"},
      {"timestamp(2024, 1, 1, 0, -1)", "Number(1704067140000.0)"},
      {"timestamp(2024, na, 1)", "Number(1701388800000.0)"},
      {"timestamp(2024.9, 1.9, 1.5)", "Number(1704067200000.0)"},
      {"timestamp(year = 2024, month = 1, day = 2, second = 5)", "Number(1704153605000.0)"},
      {"timestamp(\"UTC\", year = 2024, month = 1, day = 1)", "Number(1704067200000.0)"},
      {"timestamp(\"UTC+5\", 2024, 1, 1)", "Number(1704049200000.0)"},
      {"timestamp(s, 2024, 1, 1)", "error: unsupported timezone: ab"},  // a string variable is the zone
      {"timestamp(timezone = \"Asia/Kolkata\", 2024, 1, 1, 5, 30)", "Number(1704067200000.0)"},
      {"timestamp(2024, 1, 1, 0, 0, 0, 99)", "Number(1704067200000.0)"},
      // A skipped local time takes the offset after the gap; a repeated one the later instant.
      {"timestamp(\"America/New_York\", 2024, 3, 10, 2, 30)", "Number(1710052200000.0)"},
      {"timestamp(\"America/New_York\", 2024, 11, 3, 1, 30)", "Number(1730615400000.0)"},
      {"timestamp(\"America/New_York\", 2024, 7, 1, 0, 0)", "Number(1719806400000.0)"},
  });
}

TEST(TimeBuiltins, TimestampErrors) {
  // Range errors come from successive stages. A year of 1e12 fails by itself, 40000 fails as a
  // date, a day of 1e18 fails as an offset, and 1e13 fails once it is added to the date. In the
  // last case the year -32767 is accepted, but taking five hours off 1 January moves it into the
  // year before, so the conversion fails.
  expect_cases({
      {"timestamp()", "error: timestamp expects year"},
      {"timestamp(2024)", "error: timestamp expects month"},
      {"timestamp(2024, 1)", "error: timestamp expects day"},
      {"timestamp(timezone = na, 2024, 1, 1)",
       "error: timestamp timezone is unavailable; provide an explicit valid timezone or an exact chart_timezone "
       "binding"},
      {"timestamp(timezone = 5, 2024, 1, 1)", "error: timestamp timezone must be a string"},
      {"timestamp(\"Mars/Base\", 2024, 1, 1)", "error: unsupported timezone: Mars/Base"},
      {"timestamp(2024, \"x\", 1)", "error: failed to coerce string to number: invalid float literal"},
      {"timestamp(1e12, 1, 1)", "error: timestamp year out of supported range"},
      {"timestamp(40000, 1, 1)", "error: timestamp date out of supported range"},
      {"timestamp(2024, 1, 1e18)", "error: timestamp offset out of supported range"},
      {"timestamp(2024, 1, 1e13)", "error: timestamp normalized date out of supported range"},
      {"timestamp(\"UTC+5\", -32767, 1, 1)", "error: timestamp fixed-offset conversion failed"},
  });
}

TEST(TimeBuiltins, LocalToUtcAcrossOffsetChanges) {
  // 2024-03-31 02:30 does not exist in Berlin (clocks go 02:00 -> 03:00); 2024-10-27 02:30 occurs twice.
  const std::int64_t march = 1711852200, october = 1729996200;  // those local times read as UTC seconds
  // The input is in seconds and the result in milliseconds. The skipped time takes the summer
  // offset of two hours, giving 00:30Z, which Berlin clocks showed as 01:30.
  EXPECT_EQ(*timestamp_local_to_utc(march, "Europe/Berlin"), (march - 7200) * 1000);
  // Taking off one hour, the winter offset, picks the second 02:30. The first one, under summer
  // time, would be an hour earlier in UTC.
  EXPECT_EQ(*timestamp_local_to_utc(october, "Europe/Berlin"), (october - 3600) * 1000);
  EXPECT_EQ(*timestamp_local_to_utc(october, std::nullopt), october * 1000);
}

TEST(TimeBuiltins, CalendarComponents) {
  // An na time is read as 0, the start of 1970, which was a Thursday and so day 5 when Sunday is
  // 1. Weeks start on Monday and may belong to the previous year: Sunday 3 January 2021 is in week
  // 53, the Monday after it in week 1. An na or empty zone means UTC, while the number 5 is taken
  // as a zone name and refused. A time too large for 64 bits saturates, as the number in the last
  // message shows.
  expect_cases({
      {"year(na)", "Number(1970.0)"},
      {"dayofweek(0)", "Number(5.0)"},
      {"dayofweek(timestamp(2024, 1, 7))", "Number(1.0)"},  // a Sunday
      {"dayofweek(timestamp(2024, 1, 6))", "Number(7.0)"},  // a Saturday
      {"weekofyear(timestamp(2021, 1, 3))", "Number(53.0)"},
      {"weekofyear(timestamp(2021, 1, 4))", "Number(1.0)"},
      {"hour(0, \"Asia/Kolkata\")", "Number(5.0)"},
      {"minute(time = 0, timezone = \"Asia/Kolkata\")", "Number(30.0)"},
      {"hour(0, na)", "Number(0.0)"},
      {"hour(0, \"\")", "Number(0.0)"},
      {"second(61999)", "Number(1.0)"},
      {"month(timestamp(2024, 3, 0))", "Number(2.0)"},
      {"dayofmonth()", "Number(2.0)"},  // the bar's time
      {"hour()", "Number(10.0)"},
      {"hour(0, \"Mars/Base\")", "error: unsupported timezone: Mars/Base"},
      {"hour(0, 5)", "error: unsupported timezone: 5"},
      {"year(1e300)", "error: invalid timestamp: 9223372036854775807"},
  });
  // No route exists for an unknown component, so the function is called directly. Its message
  // lacks the "error: " prefix seen in the evaluated cases.
  EXPECT_EQ(time_component_of(0, std::nullopt, "era").error().to_string(), "unknown calendar component: era");
}

TEST(TimeBuiltins, TimeAndTimeClose) {
  // With a session, time() gives the bar's own time, 10:30, or Na when the bar is outside it;
  // without one it gives the start of the timeframe bar. In Asia/Kolkata that day starts at 18:30Z
  // on 1 January. time_close() uses the session only to decide on Na: inside 0900-1700 it still
  // gives the next midnight, not 17:00. A number in second place is bars_back, not a session.
  expect_cases({
      {"time()", "Number(1704191400000.0)"},
      {"time(\"D\")", "Number(1704153600000.0)"},
      {"time(\"\")", "Number(1704189600000.0)"},  // the chart's hour
      {"time(\"D\", \"0900-1700\")", "Number(1704191400000.0)"},  // the bar's own time inside the session
      {"time(\"D\", \"1100-1200\")", "Na"},
      {"time(\"D\", timezone = \"Asia/Kolkata\")", "Number(1704133800000.0)"},
      {"time(\"D\", 0)", "Number(1704153600000.0)"},
      {"time(\"D\", \"0900-1700\", \"UTC\", 0)", "Number(1704191400000.0)"},
      {"time_close()", "Number(1704153660000.0)"},  // the bar driver's time_close
      {"time_close(\"D\")", "Number(1704240000000.0)"},
      {"time_close(\"D\", \"1100-1200\")", "Na"},
      {"time_close(\"D\", \"0900-1700\")", "Number(1704240000000.0)"},
  });
}

// Every refusal of the argument binder, and the forms it accepts that look close to one.
TEST(TimeBuiltins, TimeCallArguments) {
  // The type of a positional argument decides its meaning: after the timeframe, text is a session
  // and a number is bars_back. In third place, text is a zone and a number is again bars_back, so
  // a fourth number after it is a duplicate. Once bars_back is given by position, neither a
  // session nor a zone may follow, though a named bars_back may stand before a named timezone.
  // Only zero is accepted as its value, and 1.5 is refused as a non-integer before that rule
  // applies.
  expect_cases({
      {"time(\"D\", \"\", \"\")", "Number(1704153600000.0)"},  // an empty session or zone is none
      {"time(\"D\", \"0900-1700\", bars_back = 0, timezone = \"UTC\")", "Number(1704191400000.0)"},
      {"time(\"D\", \"0900-1700\", 0)", "Number(1704191400000.0)"},
      {"time(session = \"0900-1700\")", "error: time() expects a timeframe argument"},
      {"time(timeframe = \"D\", \"x\")", "error: time() positional arguments must precede named arguments"},
      {"time(\"D\", foo = 1)", "error: time() unknown named argument: foo"},
      {"time(\"D\", timeframe = \"W\")", "error: time() duplicate argument for timeframe"},
      {"time(\"D\", \"0900-1700\", 0, 0)", "error: time() duplicate argument for bars_back"},
      {"time(\"D\", 0, bars_back = 0)", "error: time() duplicate argument for bars_back"},
      {"time(\"D\", \"0900-1700\", session = \"\")", "error: time() duplicate argument for session"},
      {"time(\"D\", \"xx\")", "error: time() invalid session string: xx"},
      {"time(\"D\", na)", "error: time() session must be a string"},
      {"time_close(\"D\", timezone = 1)", "error: time_close() timezone must be a string"},
      {"time(\"D\", \"0900-1700\", \"Mars/X\")", "error: unsupported timezone: Mars/X"},
      {"time(\"D\", 1)", "error: time() nonzero bars_back is not supported; it is not a timezone argument"},
      {"time_close(\"D\", 5)",
       "error: time_close() nonzero bars_back is not supported; it is not a timezone argument"},
      {"time(\"D\", \"0900-1700\", 5)",
       "error: time() nonzero bars_back is not supported; it is not a timezone argument"},
      {"time_close(\"D\", 1.5)", "error: time_close() bars_back must be a finite integer"},
      {"time(\"D\", bars_back = 1.5)", "error: time() bars_back must be a finite integer"},
      {"time(\"D\", bars_back = \"1\")", "error: time() bars_back must be an integer"},
      {"time(\"D\", \"0900-1700\", \"UTC\", \"y\")", "error: time() bars_back must be an integer"},
      {"time(\"D\", 0, \"UTC\")", "error: time() has arguments after the positional bars_back argument"},
      {"time(\"D\", 0, timezone = \"UTC\")",
       "error: time() arguments do not match an overload: session/timezone cannot follow positional bars_back"},
      {"time(\"D\", \"0900-1700\", \"UTC\", 0, 1)", "error: time() accepts at most four positional arguments"},
      {"time(\"xx\")", "error: invalid timeframe: xx"},
  });
}

TEST(TimeBuiltins, TestPeriod) {
  auto run = [](double start, double stop) {
    EvalHarness h("testPeriod()", HarnessOptions{5, false});
    // Index 3 is the testPeriod entry of kRoutes.
    testing::route(h.services(), kRoutes[3]);
    Engine& e = h.engine();
    // NaN is the one value not equal to itself, so passing it leaves the variable unset. That is
    // how the cases below try an open start or stop.
    if (start == start) e.store.variables.set(e.names.intern("testPeriodStart"), Value::number(start));
    if (stop == stop) e.store.variables.set(e.names.intern("testPeriodStop"), Value::number(stop));
    return h.eval();
  };
  const double none = std::nan(""), time = 1704153600000;  // the harness bar's time
  EXPECT_EQ(run(none, none), "Bool(true)");
  EXPECT_EQ(run(time, none), "Bool(true)");
  // Both ends are inclusive: a period that starts and stops exactly at the bar's time contains it.
  // The next two cases lie just after and just before the bar.
  EXPECT_EQ(run(time, time), "Bool(true)");
  EXPECT_EQ(run(time + 1, time + 5), "Bool(false)");
  EXPECT_EQ(run(time - 5, time - 1), "Bool(false)");
}

}  // namespace
}  // namespace duru

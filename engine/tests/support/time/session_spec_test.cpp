// Session texts: ranges, overnight and whole-day forms, day lists and what makes a text invalid.
#include "support/time/session_spec.hpp"

#include <gtest/gtest.h>

namespace duru {
namespace {

// Ranges hold {open, close} in minutes from midnight: 0930 is 9 * 60 + 30 = 570. In `days`, digit
// d of the list sets bit d; nullopt means no days were given.
struct SessionCase {
  const char* text;
  std::vector<SessionRange> ranges;
  std::optional<std::uint8_t> days;
};

TEST(SessionSpec, ParsesRangesAndDays) {
  const std::uint8_t weekdays = (1 << 2) | (1 << 3) | (1 << 4) | (1 << 5) | (1 << 6);
  // An overnight range keeps its close below its open (1320, 120) instead of being split. A
  // malformed part between commas is skipped as long as another part gives a range, and 2400 may
  // close a range but not open one. Repeated day digits collapse: 1177 sets bits 1 and 7.
  const SessionCase cases[] = {
      {"0930-1600", {{570, 960}}, std::nullopt},
      {"2200-0200", {{1320, 120}}, std::nullopt},
      {"0000-2400", {{0, 1440}}, std::nullopt},
      {"0930-0930", {{570, 570}}, std::nullopt},
      {"24x7", {{0, 1440}}, std::nullopt},
      {" 0930 - 1600 , 1700-1800 : 23456 ", {{570, 960}, {1020, 1080}}, weekdays},
      {"0930-1600,xyz", {{570, 960}}, std::nullopt},
      {"0930-1600,,2359-0000", {{570, 960}, {1439, 0}}, std::nullopt},
      {"0930-1600,2400-0100,0100", {{570, 960}}, std::nullopt},
      {"0930-1600:", {{570, 960}}, std::nullopt},
      {"0930-1600:1177", {{570, 960}}, static_cast<std::uint8_t>((1 << 1) | (1 << 7))},
  };
  for (const auto& c : cases) {
    auto spec = parse_session_spec(c.text);
    ASSERT_TRUE(spec.has_value()) << c.text;
    EXPECT_EQ(spec->ranges, c.ranges) << c.text;
    EXPECT_EQ(spec->days, c.days) << c.text;
  }
}

// A bad day list refuses the whole text, unlike a bad range beside a good one.
TEST(SessionSpec, RefusesTextsWithoutARangeOrWithABadDayList) {
  const char* cases[] = {"",
                         "  ",
                         "xyz",
                         "24x7:1234567",
                         "24X7",
                         "0930-1600:2 3",
                         "0930-1600:0",
                         "0930-1600:8",
                         "0930-1600:1,2",
                         "2400-0100",
                         "930-1600",
                         "0960-1000",
                         "0930"};
  for (const char* text : cases) EXPECT_FALSE(parse_session_spec(text).has_value()) << '"' << text << '"';
}

// Exactly four digits are needed. 2400 is refused here although a session range may close at it,
// so the two rules must stay distinct.
TEST(SessionSpec, HourMinuteText) {
  EXPECT_EQ(parse_hhmm("0000"), 0u);
  EXPECT_EQ(parse_hhmm("2359"), 1439u);
  EXPECT_EQ(parse_hhmm("0930"), 570u);
  for (const char* text : {"2400", "1260", "930", "09300", "09:3", "+930", ""})
    EXPECT_EQ(parse_hhmm(text), std::nullopt) << text;
}

}  // namespace
}  // namespace duru

// Zone texts, the local date and time of an instant in a zone, and local times back to instants.
#include "support/time/time_zone.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace duru {
namespace {

// These forms resolve to a constant offset in seconds without a database name. The sign covers the
// minutes as well as the hours: UTC-03:30 is -(3 * 3600 + 30 * 60) = -12600. A missing or blank
// text means UTC.
TEST(TimeZone, FixedOffsetForms) {
  const std::pair<std::optional<std::string_view>, std::int32_t> cases[] = {{std::nullopt, 0},
                                                                            {"", 0},
                                                                            {"  ", 0},
                                                                            {"utc", 0},
                                                                            {"GMT", 0},
                                                                            {"gMt", 0},
                                                                            {"GMT+5", 18000},
                                                                            {"UTC+05:00", 18000},
                                                                            {"utc+5", 18000},
                                                                            {"UTC-03:30", -12600},
                                                                            {"UTC-0330", -12600},
                                                                            {"gmt-3:30", -12600},
                                                                            {"UTC+14", 50400},
                                                                            {"UTC+5:30", 19800},
                                                                            {"UTC+0:5", 18000},
                                                                            {" UTC-1 ", -3600},
                                                                            {"UTC+23:59", 86340}};
  for (const auto& [text, offset] : cases) {
    auto spec = resolve_timezone(text);
    // The optional is unwrapped with a fallback here because the first case carries no text to
    // print.
    ASSERT_TRUE(spec.ok()) << text.value_or("(none)");
    EXPECT_TRUE(spec->is_fixed()) << *text;
    EXPECT_EQ(spec->offset_seconds, offset) << *text;
  }
}

// Names match with their exact case once surrounding blanks are trimmed.
TEST(TimeZone, DatabaseNamesAreExactAndNeverPaths) {
  for (const char* name : {"America/New_York", " America/New_York ", "Etc/GMT+5", "Asia/Kolkata", "Cuba"}) {
    auto spec = resolve_timezone(name);
    ASSERT_TRUE(spec.ok()) << name;
    // Not being fixed records that the zone came from the database, not that its offset ever
    // changes: Etc/GMT+5 keeps one offset and still counts as a database zone.
    EXPECT_FALSE(spec->is_fixed()) << name;
  }
  // Refusals cover hours above 23, minutes above 59, a sign without digits, too many digits,
  // path-like texts and a bare region such as America. The message quotes the trimmed text, so "
  // UTC 5" is reported without its leading blank.
  const std::pair<const char*, const char*> refused[] = {
      {"america/new_york", "unsupported timezone: america/new_york"},
      {"UTC+24", "unsupported timezone: UTC+24"},
      {"UTC+1:75", "unsupported timezone: UTC+1:75"},
      {"UTC+", "unsupported timezone: UTC+"},
      {" UTC 5", "unsupported timezone: UTC 5"},
      {"UTC+12345", "unsupported timezone: UTC+12345"},
      {"../../etc/passwd", "unsupported timezone: ../../etc/passwd"},
      {"/etc/passwd", "unsupported timezone: /etc/passwd"},
      {"America/../America/New_York", "unsupported timezone: America/../America/New_York"},
      {"America", "unsupported timezone: America"},
      {"New York", "unsupported timezone: New York"}};
  for (const auto& [text, message] : refused) {
    auto spec = resolve_timezone(text);
    ASSERT_FALSE(spec.ok()) << text;
    EXPECT_EQ(spec.error().to_string(), message);
  }
}

// Each result carries the local date, the second within that local day and the offset that applied
// at the instant. At time 0 Kolkata is 5 h 30 min ahead, which stays inside the same day, so the
// local and UTC dates agree.
TEST(TimeZone, LocalDateTimeOfAnInstant) {
  auto kolkata = local_datetime_in_zone(0, "Asia/Kolkata");
  ASSERT_TRUE(kolkata.ok());
  EXPECT_EQ(kolkata->local_date, (CivilDate{1970, 1, 1}));
  EXPECT_EQ(kolkata->local_second_of_day, 5 * 3600 + 30 * 60);
  EXPECT_EQ(kolkata->offset_seconds, 19800);
  EXPECT_EQ(kolkata->utc_date(), (CivilDate{1970, 1, 1}));

  // One millisecond before the epoch rounds toward the past.
  auto before = local_datetime_in_zone(-1, std::nullopt);
  ASSERT_TRUE(before.ok());
  // Flooring puts -1 ms at 23:59:59.999 of the previous day. Truncating toward zero would leave
  // the date at 1970-01-01 and give a negative millisecond.
  EXPECT_EQ(before->local_date, (CivilDate{1969, 12, 31}));
  EXPECT_EQ(before->hour(), 23);
  EXPECT_EQ(before->second(), 59);
  EXPECT_EQ(before->millisecond(), 999);

  // The database's own sign: Etc/GMT+5 is five hours west.
  auto etc = local_datetime_in_zone(0, "Etc/GMT+5");
  ASSERT_TRUE(etc.ok());
  // The sign is the reverse of the "GMT+5" text, which resolves to +18000, so the two spellings
  // must not be treated as equivalent.
  EXPECT_EQ(etc->offset_seconds, -18000);

  // New York in summer and in winter.
  EXPECT_EQ(local_datetime_in_zone(1720000000000, "America/New_York")->offset_seconds, -4 * 3600);
  EXPECT_EQ(local_datetime_in_zone(1705000000000, "America/New_York")->offset_seconds, -5 * 3600);
}

// Weekdays count from Sunday = 1, so the epoch, a Thursday, gives 5. Days of the year count from
// 1, which makes 31 December of the leap year 2024 day 366.
TEST(TimeZone, CalendarFieldsOfTheLocalDate) {
  struct Case {
    std::int64_t time;
    std::int32_t year;
    std::uint32_t weekday, iso_week, day_of_year;
  };
  // The ISO week can belong to a neighbouring year while year() stays with the calendar date.
  // 2021-01-03 gives year 2021 and week 53, so the two fields together do not name an ISO week.
  const Case cases[] = {{0, 1970, 5, 1, 1},
                        {1609632000000, 2021, 1, 53, 3},   // Sunday 2021-01-03 is in week 53 of 2020
                        {1735516800000, 2024, 2, 1, 365},  // Monday 2024-12-30 is in week 1 of 2025
                        {1735603200000, 2024, 3, 1, 366}};
  for (const auto& c : cases) {
    auto z = local_datetime_in_zone(c.time, std::nullopt);
    ASSERT_TRUE(z.ok());
    EXPECT_EQ(z->year(), c.year) << c.time;
    EXPECT_EQ(z->weekday(), c.weekday) << c.time;
    EXPECT_EQ(z->iso_week(), c.iso_week) << c.time;
    EXPECT_EQ(z->day_of_year(), c.day_of_year) << c.time;
  }
}

// The instant is checked first, so when both arguments are bad the caller gets the timestamp
// error. The zone error appears once the instant is valid, as the last call with time 0 shows.
TEST(TimeZone, InstantsOutsideTheCalendarFailBeforeTheZoneIsRead) {
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  auto r = local_datetime_in_zone(huge, "no/such/zone");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "invalid timestamp: 9223372036854775807");
  // The lowest value must also be printed in full with its sign; its magnitude does not fit in the
  // same signed type, so negating it to print would overflow.
  auto low = local_datetime_in_zone(std::numeric_limits<std::int64_t>::min(), std::nullopt);
  ASSERT_FALSE(low.ok());
  EXPECT_EQ(low.error().to_string(), "invalid timestamp: -9223372036854775808");
  auto zone = local_datetime_in_zone(0, "no/such/zone");
  ASSERT_FALSE(zone.ok());
  EXPECT_EQ(zone.error().to_string(), "unsupported timezone: no/such/zone");
}

// A LocalDateTime is given as a date, a second of the day and nanoseconds; the result is in
// milliseconds since the epoch.
TEST(TimeZone, LocalTimesBackToInstants) {
  // Ambiguous 01:30 on the day New York's clocks go back takes the earlier offset (EDT).
  auto ambiguous = local_to_utc(LocalDateTime{{2024, 11, 3}, 5400, 0}, "America/New_York");
  ASSERT_TRUE(ambiguous.ok());
  // 01:30 at UTC-4 is 05:30 UTC. The second 01:30 of that night, at UTC-5, would be 3600000 ms
  // later.
  EXPECT_EQ(*ambiguous, 1730611800000);

  // Second 9000 is 02:30, inside the hour from 02:00 to 03:00 that does not exist on this date.
  // The call fails instead of moving the time to a neighbouring instant.
  auto skipped = local_to_utc(LocalDateTime{{2024, 3, 10}, 9000, 0}, "America/New_York");
  ASSERT_FALSE(skipped.ok());
  EXPECT_EQ(skipped.error().to_string(),
            "local time 2024-03-10T02:30:00 is invalid for timezone America/New_York");

  // Second 7200 is 02:00, the first skipped moment. The fraction prints without trailing zeros,
  // 250000000 ns as .25, and the zone is quoted untrimmed, which is why the message has two blanks
  // before America. resolve_timezone quotes the trimmed text instead.
  auto fraction = local_to_utc(LocalDateTime{{2024, 3, 10}, 7200, 250000000}, " America/New_York");
  ASSERT_FALSE(fraction.ok());
  EXPECT_EQ(fraction.error().to_string(),
            "local time 2024-03-10T02:00:00.25 is invalid for timezone  America/New_York");

  // 19800 s is 05:30 local, which the offset cancels to 0; the remaining 7000000 ns are 7 ms.
  auto india = local_to_utc(LocalDateTime{{1970, 1, 1}, 19800, 7000000}, "UTC+5:30");
  ASSERT_TRUE(india.ok());
  EXPECT_EQ(*india, 7);

  // 23:59:59 on the day before the epoch is one second before it, hence a negative result.
  auto utc = local_to_utc(LocalDateTime{{1969, 12, 31}, 86399, 0}, std::nullopt);
  ASSERT_TRUE(utc.ok());
  EXPECT_EQ(*utc, -1000);

  auto bad_zone = local_to_utc(LocalDateTime{{1970, 1, 1}, 0, 0}, "Mars/Base");
  ASSERT_FALSE(bad_zone.ok());
  EXPECT_EQ(bad_zone.error().to_string(), "unsupported timezone: Mars/Base");
}

}  // namespace
}  // namespace duru

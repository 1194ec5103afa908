// Timeframe texts: what parses to which count and unit, what is refused, and lengths in seconds.
#include "support/time/timeframe.hpp"

#include <gtest/gtest.h>

namespace duru {
namespace {

// `count` is in terms of `unit` after conversion, so it can differ from the number written in the
// text.
struct ParseCase {
  const char* text;
  std::uint32_t count;
  TimeUnit unit;
};

TEST(Timeframe, ParsesCountAndUnit) {
  // A bare number means minutes, and a bare unit letter means a count of one. Hours have no unit
  // of their own: 4H becomes 240 minutes. The letter m means months in either case, never minutes.
  // 71582788H is the largest hour count that fits, as 71582788 * 60 = 4294967280 stays below 2^32.
  const ParseCase cases[] = {
      {"15", 15, TimeUnit::Minutes},
      {"+15", 15, TimeUnit::Minutes},
      {"1", 1, TimeUnit::Minutes},
      {"4294967295", 4294967295u, TimeUnit::Minutes},
      {"4H", 240, TimeUnit::Minutes},
      {"4h", 240, TimeUnit::Minutes},
      {"240", 240, TimeUnit::Minutes},
      {"1h", 60, TimeUnit::Minutes},
      {"1H", 60, TimeUnit::Minutes},
      {"60", 60, TimeUnit::Minutes},
      {"71582788H", 4294967280u, TimeUnit::Minutes},
      {"1D", 1, TimeUnit::Days},
      {"D", 1, TimeUnit::Days},
      {"d", 1, TimeUnit::Days},
      {" 1 D ", 1, TimeUnit::Days},
      {"\xE2\x80\x83"
       "1D\t",
       1, TimeUnit::Days},  // Unicode white space around
      {"+2D", 2, TimeUnit::Days},
      {"2W", 2, TimeUnit::Weeks},
      {"3M", 3, TimeUnit::Months},
      {"3m", 3, TimeUnit::Months},
      {"1m", 1, TimeUnit::Months},
      {"M", 1, TimeUnit::Months},
      {"30S", 30, TimeUnit::Seconds},
      {"30s", 30, TimeUnit::Seconds},
  };
  for (const auto& c : cases) {
    auto tf = parse_timeframe(c.text);
    ASSERT_TRUE(tf.has_value()) << c.text;
    EXPECT_EQ(tf->count, c.count) << c.text;
    EXPECT_EQ(tf->unit, c.unit) << c.text;
  }
}

// Zero, negative and fractional counts are refused, and a sign needs digits after it, so +D fails
// although D parses. The range check applies after the conversion to minutes: 71582789H would be
// 4294967340, too large for 32 bits.
TEST(Timeframe, RefusesMalformedAndOutOfRangeCounts) {
  const char* cases[] = {"0",         "0D",  "-1D",   "-1",        "1x",  "1.5",        "1.5D",
                         "",          "   ", "+",     "-",         "++1", "4294967296", "4294967296S",
                         "71582789H", "D1",  "1 D x", "1\xC3\x84", "+D",  "1-D"};
  for (const char* text : cases) EXPECT_FALSE(parse_timeframe(text).has_value()) << '"' << text << '"';
}

TEST(Timeframe, LengthInSeconds) {
  // A month counts as 30 days, 30 * 86400 = 2592000 s, whatever the calendar says. The last case
  // needs a 64-bit product, since its count alone already fills 32 bits.
  const std::pair<const char*, std::int64_t> cases[] = {{"30S", 30},
                                                        {"1", 60},
                                                        {"4H", 14400},
                                                        {"D", 86400},
                                                        {"2W", 1209600},
                                                        {"M", 2592000},
                                                        {"4294967295M", 4294967295LL * 2592000}};
  for (const auto& [text, seconds] : cases) EXPECT_EQ(timeframe_to_seconds(text), seconds) << text;
  EXPECT_EQ(timeframe_to_seconds("1x"), std::nullopt);
}

}  // namespace
}  // namespace duru

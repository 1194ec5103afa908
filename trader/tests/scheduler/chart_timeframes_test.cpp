// The chart timeframe table: each label's Duru text and the exchange feed of a requested timeframe.
#include "scheduler/chart_timeframes.hpp"

#include <string>

#include <gtest/gtest.h>

namespace duru::trader {
namespace {

// Each pair is checked in both directions, so a label and its Duru text must lead back to each
// other: "4h" gives "240", and "240" gives "4h".
TEST(ChartTimeframes, DuruTextsOfTheTable) {
  const char* const table[][2] = {{"1m", "1"},    {"3m", "3"},    {"5m", "5"},     {"15m", "15"}, {"30m", "30"},
                                  {"1h", "60"},   {"2h", "120"},  {"4h", "240"},   {"6h", "360"}, {"8h", "480"},
                                  {"12h", "720"}, {"1d", "1D"},   {"3d", "3D"},    {"1w", "W"}};
  for (const auto& [label, duru] : table) {
    auto text = duru_timeframe_of_label(label);
    ASSERT_TRUE(text) << label;
    EXPECT_EQ(*text, duru);
    auto back = exchange_label_for_timeframe(duru);
    ASSERT_TRUE(back) << duru;
    EXPECT_EQ(*back, label);
  }
  // Labels are matched with their letter case, so the Duru text "1D" is not accepted as a label;
  // "2d" is well formed but not in the table.
  for (const char* label : {"1M", "1H", "1D", "", "2d"})
    EXPECT_EQ(duru_timeframe_of_label(label).error().to_string(), std::string("unsupported fixed timeframe: ") + label);
}

// Spaces around the text are ignored, and a lone "D" or "W" means one day or one week.
TEST(ChartTimeframes, RequestedFeeds) {
  const char* const feeds[][2] = {{"60", "1h"}, {" 1D ", "1d"}, {"D", "1d"}, {"1W", "1w"}, {"W", "1w"}, {"3D", "3d"},
                                  {" 60", "1h"}};
  for (const auto& [requested, label] : feeds) {
    auto found = exchange_label_for_timeframe(requested);
    ASSERT_TRUE(found) << requested;
    EXPECT_EQ(*found, label);
  }
  // Minutes are not converted to days: 1440 is 24 times 60, yet it does not find the "1d" feed.
  for (const char* requested : {"45", "2D", "M", "1440", "1M"}) {
    auto found = exchange_label_for_timeframe(requested);
    EXPECT_EQ(found.error().to_string(),
              std::string("requested timeframe has no exact supported exchange feed: ") + requested);
  }
}

}  // namespace
}  // namespace duru::trader

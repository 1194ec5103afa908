// The candle file reader: rows, numbers, flat bars, order and the messages of every refusal.
#include "candle_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "charter_process.hpp"
#include "text_file.hpp"
#include "values/coercions.hpp"

namespace duru::charter {
namespace {

std::string error_of(std::string_view text, bool drop_flat = false) {
  auto r = parse_candles(text, "c.csv", drop_flat);
  return r ? "ok" : r.error().to_string();
}

TEST(CandleReader, RefusalsNameTheLineAndTheField) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"1,2,3,4,5,6,", "invalid candle row at line 1: expected 6 columns, got 7"},
      {"60000,1,2,0.5,1.5\n", "invalid candle row at line 1: expected 6 columns, got 5"},
      {"time,open,high,low,close,volume\n60000,1,2,0.5,1.5,10",
       "invalid timestamp at line 1: invalid digit found in string"},
      {"\n\n60000, 1,2,0.5,1.5,10", "invalid open at line 3: invalid float literal"},
      {"60000,1,,0.5,1.5,10", "invalid high at line 1: cannot parse float from empty string"},
      {"60000,1,2,0.5,1.5,1e", "invalid volume at line 1: invalid float literal"},
      {"99999999999999999999,1,2,0.5,1.5,10", "invalid timestamp at line 1: number too large to fit in target type"},
      // Non-finite prices would carry through every figure of the run.
      {"60000,nan,2,0.5,1.5,10", "invalid open at line 1: not a finite number"},
      {"60000,1,2,-Infinity,1.5,10", "invalid low at line 1: not a finite number"},
      {"60000,1,2,0.5,1e999,10", "invalid close at line 1: not a finite number"},
      {"60000,1,2,0.5,1.5,inf", "invalid volume at line 1: not a finite number"},
      // Times must rise strictly from row to row.
      {"60000,1,2,0.5,1.5,10\n\n120000,1,2,0.5,1.5,10\n60000,1,2,0.5,1.5,10", "candles out of order at line 4"},
      {"60000,1,2,0.5,1.5,10\n60000,1,2,0.5,1.5,10", "candles out of order at line 2"},
      {"", "no candles were loaded from c.csv"},
      {" \n\t\r\n", "no candles were loaded from c.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(CandleReader, ReadsRowsInFileOrder) {
  auto r = parse_candles("  60000,1,2,0.5,1.5,10  \r\n\n120000,+2.5,3E1,.5,2.,0\n-5e2 is not read", "c", false);
  ASSERT_FALSE(r);  // the third row has one field
  EXPECT_EQ(r.error().to_string(), "invalid candle row at line 4: expected 6 columns, got 1");

  auto ok = parse_candles("  60000,1,2,0.5,1.5,10  \r\n\n120000,+2.5,3E1,.5,2.,0", "c", false);
  ASSERT_TRUE(ok) << ok.error().to_string();
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[0].time, 60000);
  EXPECT_EQ((*ok)[0].low, 0.5);
  EXPECT_EQ((*ok)[1].open, 2.5);
  EXPECT_EQ((*ok)[1].high, 30.0);
  EXPECT_EQ((*ok)[1].low, 0.5);
  EXPECT_EQ((*ok)[1].close, 2.0);
}

// Plain prices are converted by the row scan, other forms by the number parser; both give the same bits.
TEST(CandleReader, PricesAreReadToTheSameBitsInEveryForm) {
  const char* prices[] = {"0.1",  "0.3",   "-0.0",  "5.",    "-.5",  "100.16", "99.74",  "365.91",
                          "1e2",  "+2.5",  "3E-1",  "9007199254740992", "9007199254740993",
                          "123456789012345678901", "0.00000000000000000000001", "1.00000000000000000000000001",
                          "4.9406564584124654e-324", "179769313486231570000000000000000000000000000000000000"};
  for (const char* price : prices) {
    const std::string row = std::string("60000,") + price + "," + price + "," + price + "," + price + "," + price;
    auto r = parse_candles(row, "c", false);
    ASSERT_TRUE(r) << price << ": " << r.error().to_string();
    auto expected = parse_number_text(price);
    ASSERT_TRUE(expected) << price;
    const Candle& c = r->front();
    for (double v : {c.open, c.high, c.low, c.close, c.volume}) {
      EXPECT_EQ(std::signbit(v), std::signbit(*expected)) << price;
      EXPECT_EQ(v, *expected) << price;
    }
  }
}

TEST(CandleReader, FlatBarsDroppedOnlyWithTheSwitch) {
  const char* text = "60000,5,5,5,5,0\n120000,5,5,5,5,1\n180000,5,5,5,6,0";
  auto kept = parse_candles(text, "c", false);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size(), 3u);
  auto dropped = parse_candles(text, "c", true);
  ASSERT_TRUE(dropped);
  ASSERT_EQ(dropped->size(), 2u);
  EXPECT_EQ((*dropped)[0].time, 120000);
  EXPECT_EQ(error_of("60000,5,5,5,5,0\n120000,7,7,7,7,0", true), "no candles were loaded from c.csv");
}

TEST(CandleReader, FileReadErrorsCarryTheReadContext) {
  auto missing = read_candles("/nonexistent/candles.csv", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "failed to read candle data from /nonexistent/candles.csv");
  ASSERT_NE(missing.error().cause(), nullptr);

  const std::string bad = testing::temp_file("bad_utf8.csv", "60000,1,2,0.5,1.5,10\n\xff\n");
  auto invalid = read_candles(bad, false);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "failed to read candle data from " + bad);
}

// A file read through the reader's buffer gives what its whole text gives: rows cut by the buffer's edge,
// a line longer than the buffer, the line numbers of refusals past the edge, and an invalid byte far past a
// refused row, which is still the error that wins.
TEST(CandleReader, FileReadInBlocksMatchesTheWholeText) {
  std::string rows;
  for (std::int64_t i = 1; rows.size() < (std::size_t{3} << 20); ++i)
    rows += std::to_string(i * 60000) + ",100.25,101.5,99.75,100.5," + std::to_string(i % 17) + "\r\n";
  const std::string next_time = std::to_string((rows.size() + 1) * 60000);
  const std::string long_row = next_time + ",1." + std::string(std::size_t{3} << 20, '0') + "1,2,0.5,1.5,10";
  const std::string early_refusal = "60000,1,2,0.5,1.5,10\n60000,1,2,0.5,1.5,10\n";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"rows.csv", rows + "\n\n" + next_time + ",1,2,0.5,1.5,10"},
      {"long_row.csv", rows + long_row + "\n"},
      {"late_refusal.csv", rows + next_time + ",1,2,0.5,1.5\n" + rows},
      {"late_invalid_byte.csv", early_refusal + rows + "\xe2\x82\n" + rows},
      {"no_rows.csv", "\n \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = testing::temp_file(c.name, c.text);
    auto from_file = read_candles(path, false);
    auto text = read_text_file(path);
    if (!text) {
      ASSERT_FALSE(from_file);
      EXPECT_EQ(from_file.error().to_string(),
                std::move(text).error().with_context("failed to read candle data from " + path).to_string());
      continue;
    }
    auto whole = parse_candles(*text, path, false);
    ASSERT_EQ(bool(from_file), bool(whole));
    if (!whole) {
      EXPECT_EQ(from_file.error().to_string(), whole.error().to_string());
      continue;
    }
    ASSERT_EQ(from_file->size(), whole->size());
    for (std::size_t i = 0; i < whole->size(); ++i) {
      const Candle &a = (*from_file)[i], &b = (*whole)[i];
      ASSERT_TRUE(a.time == b.time && a.open == b.open && a.high == b.high && a.low == b.low && a.close == b.close &&
                  a.volume == b.volume)
          << "row " << i;
    }
  }
}

}  // namespace
}  // namespace duru::charter

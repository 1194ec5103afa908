// The candle file reader: rows, numbers, flat bars, order and the messages of every refusal.
#include "candle_reader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "charter_process.hpp"
#include "setup/feed_files.hpp"
#include "setup/feed_numbers.hpp"
#include "support/text_trim.hpp"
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

// What the full field parsers make of a text, line by line: the rule every row is held to, whichever way
// the reader takes it. The candles, or the line of the first refusal.
struct ByTheFullParsers {
  std::vector<Candle> candles;
  std::size_t refused_line = 0;
};

ByTheFullParsers read_by_the_full_parsers(std::string_view text) {
  ByTheFullParsers out;
  FeedLines lines(text);
  std::string_view line;
  std::optional<std::int64_t> previous;
  for (std::size_t number = 1; lines.next(line); ++number) {
    line = trim(line);
    if (line.empty()) continue;
    const std::vector<std::string_view> fields = feed_fields(line);
    Candle c;
    bool ok = fields.size() == 6;
    if (ok) {
      auto time = parse_feed_integer(fields[0]);
      ok = bool(time);
      if (ok) c.time = *time;
    }
    double* values[] = {&c.open, &c.high, &c.low, &c.close, &c.volume};
    for (std::size_t i = 0; ok && i < 5; ++i) {
      auto value = parse_number_text(fields[i + 1]);
      ok = value && std::isfinite(*value);
      if (ok) *values[i] = *value;
    }
    if (!ok || (previous && c.time <= *previous)) {
      out.refused_line = number;
      return out;
    }
    previous = c.time;
    out.candles.push_back(c);
  }
  return out;
}

void expect_as_the_full_parsers(const std::string& text) {
  const ByTheFullParsers want = read_by_the_full_parsers(text);
  auto got = parse_candles(text, "c", false);
  if (want.refused_line != 0) {
    ASSERT_FALSE(got) << text;
    EXPECT_NE(got.error().to_string().find("at line " + std::to_string(want.refused_line)), std::string::npos)
        << text << "\n" << got.error().to_string();
    return;
  }
  if (want.candles.empty()) {
    EXPECT_FALSE(got) << text;
    return;
  }
  ASSERT_TRUE(got) << text << "\n" << got.error().to_string();
  ASSERT_EQ(got->size(), want.candles.size()) << text;
  for (std::size_t i = 0; i < got->size(); ++i) {
    const Candle &a = (*got)[i], &b = want.candles[i];
    EXPECT_EQ(a.time, b.time) << text;
    for (auto [x, y] : {std::pair{a.open, b.open}, {a.high, b.high}, {a.low, b.low}, {a.close, b.close},
                        {a.volume, b.volume}})
      EXPECT_EQ(std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(y)) << text;
  }
}

// The rows in their common form are read eight bytes at a time, up to the end of the text rather than the end
// of the line, and without looking for the text's end at all where enough text follows; every other row goes
// to the full parsers. Rows built from numbers of every length, with the point anywhere, signs, exponents,
// stray bytes and every kind of line end must read as the full parsers read them, each alone, as the last
// row, and followed by a little and by a lot more text.
TEST(CandleReader, RowsReadAsTheFullParsersReadThem) {
  std::uint64_t x = 0x243F6A8885A308D3u;
  auto next = [&x](std::uint64_t bound) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x % bound;
  };
  auto digits = [&](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('0' + next(10));
    return text;
  };
  const char* odd[] = {"",   "-",  "+2.5", "1e2", "3E-1", " 1", "1 ",   "1.2.3", "0x10", "nan", "inf",
                       "1\xff", "\xc3\xa9", "1\x80", "5\xfe" "7", "-.", ".", "--1", "1-", "\t2"};
  auto price = [&]() -> std::string {
    switch (next(8)) {
      case 0:
        return odd[next(std::size(odd))];
      case 1:
        return digits(next(25));
      default: {
        std::string text = next(6) == 0 ? "-" : "";
        text += digits(next(next(3) == 0 ? 20 : 9));
        if (next(4) != 0) text += "." + digits(next(next(3) == 0 ? 26 : 9));
        return text;
      }
    }
  };
  const char* line_ends[] = {"\n", "\r\n", "\r", " \n", "\r\r\n", "\n\n", "\t\n"};
  std::int64_t time = 1;
  auto row = [&]() {
    time += static_cast<std::int64_t>(next(1000)) + (next(50) == 0 ? -5000 : 1);
    std::string text = next(40) == 0 ? digits(next(22)) : std::to_string(time);
    for (int i = 0; i < 5; ++i) text += "," + price();
    return text;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string one = row();
    expect_as_the_full_parsers(one);
    const std::string end = line_ends[next(std::size(line_ends))];
    expect_as_the_full_parsers(one + end);
    expect_as_the_full_parsers(one + end + row());
    expect_as_the_full_parsers(one + end + row() + "\n" + row() + "\n" + row());
  }
  // Times at the ends of what the row scan and the integer parser take, in rows that are plain otherwise,
  // alone and followed by a lot more text.
  const char* times[] = {"999999999999999999",
                         "-999999999999999999",
                         "1000000000000000000",
                         "9223372036854775807",
                         "9223372036854775808",
                         "-9223372036854775808",
                         "99999999999999999999",
                         "000000000000000000001",
                         "12345678",
                         "-0"};
  for (const char* t : times) {
    const std::string one = std::string(t) + ",1.5,2.25,1,1.75,100";
    expect_as_the_full_parsers(one);
    expect_as_the_full_parsers(one + "\n" + one + "\n" + one);
  }
  // Many rows, most of them plain, so that a long text is read past a refusal as often as not.
  for (int i = 0; i < 200; ++i) {
    std::string text;
    for (int r = 0; r < 20; ++r) {
      text += std::to_string(time += 60000);
      for (int f = 0; f < 5; ++f) text += "," + (next(30) == 0 ? price() : digits(1 + next(4)) + "." + digits(next(4)));
      text += line_ends[next(2)];
    }
    expect_as_the_full_parsers(text);
  }
  // Opens written as the close of the row before, or nearly so (a digit more or fewer, another sign, another
  // byte after it): a bar mostly opens where the one before closed, and only the same text reads the same.
  for (int i = 0; i < 300; ++i) {
    std::string text;
    std::string close = "0";
    for (int r = 0; r < 20; ++r) {
      std::string open;
      switch (next(8)) {
        case 0:
          open = close + digits(1);
          break;
        case 1:
          open = close.substr(0, close.size() - 1);
          break;
        case 2:
          open = close[0] == '-' ? close.substr(1) : "-" + close;
          break;
        case 3:
          open = close + (next(2) == 0 ? "." : "x");
          break;
        case 4:
          open = digits(1 + next(4)) + "." + digits(next(4));
          break;
        default:
          open = close;
      }
      close = next(20) == 0 ? price() : (next(10) == 0 ? "-" : "") + digits(1 + next(4)) + "." + digits(next(4));
      text += std::to_string(time += 60000) + "," + open;
      for (int f = 0; f < 2; ++f) text += "," + digits(1 + next(4)) + "." + digits(next(4));
      text += "," + close + "," + digits(1 + next(3)) + line_ends[next(2)];
    }
    expect_as_the_full_parsers(text);
  }
}

}  // namespace
}  // namespace duru::charter

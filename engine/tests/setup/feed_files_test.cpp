// The "#" feed formats: headers, line and field rules, every message with its cause, and the record checks
// the readers run before they return.
#include "setup/feed_files.hpp"

#include <gtest/gtest.h>

#include <string>

#include "setup/feed_numbers.hpp"

namespace duru {
namespace {

// Runs short texts through the number, line and feed readers and compares either the record that
// comes out or the error text, with "ok" standing for success. The tests build up from strict
// numbers to line and field splitting and then to the readers, which take a header line, a
// metadata line and data rows. Many error cases append a faulty row to a valid `head`, so that the
// expected message has a single cause. The last test checks the empty starting binding.
template <class T>
std::string error_text(const Result<T>& r) {
  return r ? "ok" : r.error().to_string();
}

TEST(FeedNumbers, WholeNumbersStrictGrammarAndRanges) {
  // A leading plus or minus is allowed; blanks, decimal points and thousands separators are not. A
  // value outside the signed 64-bit range is reported as too large or too small, apart from bad
  // digits.
  const std::pair<const char*, const char*> integers[] = {
      {"60000", "ok"},
      {"+5", "ok"},
      {"-9223372036854775808", "ok"},
      {"9223372036854775808", "number too large to fit in target type"},
      {"-9223372036854775809", "number too small to fit in target type"},
      {"", "cannot parse integer from empty string"},
      {"-", "invalid digit found in string"},
      {" 1", "invalid digit found in string"},
      {"1.0", "invalid digit found in string"},
      {"1,000", "invalid digit found in string"},
  };
  for (const auto& [text, expected] : integers) EXPECT_EQ(error_text(parse_feed_integer(text)), expected) << text;
  // The lowest value has a magnitude one above the highest, so a parser that read the digits as a
  // positive number and then negated it would overflow.
  EXPECT_EQ(*parse_feed_integer("-9223372036854775808"), INT64_MIN);

  // The unsigned form accepts a plus but no minus, even before zero. So "-1" is reported as a bad
  // digit and not as a number that is too small.
  const std::pair<const char*, const char*> u32s[] = {
      {"4294967295", "ok"},
      {"+7", "ok"},
      {"4294967296", "number too large to fit in target type"},
      {"-1", "invalid digit found in string"},
      {"-0", "invalid digit found in string"},
  };
  for (const auto& [text, expected] : u32s) EXPECT_EQ(error_text(parse_feed_u32(text)), expected) << text;
  EXPECT_EQ(*parse_feed_u32("4294967295"), 4294967295u);

}

TEST(FeedFiles, LinesAndFields) {
  // One carriage return directly before the line feed belongs to the line end and is dropped,
  // while the one inside "b\rc" stays. An empty line is returned as an empty view, and the last
  // line needs no line feed.
  FeedLines lines("a\r\n\r\nb\rc\nlast");
  std::string_view line;
  std::vector<std::string> seen;
  while (lines.next(line)) seen.emplace_back(line);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "", "b\rc", "last"}));

  // A final line feed ends the line "x" and does not open another empty one.
  FeedLines trailing("x\n");
  ASSERT_TRUE(trailing.next(line));
  EXPECT_FALSE(trailing.next(line));

  // A line read in place is skipped only where next() would have ended it, and the rest is then what
  // next() leaves.
  const struct {
    const char* text;
    // The length the caller claims for the first line, without its line end.
    std::size_t length;
    bool skipped;
  } skips[] = {{"ab\ncd", 2, true},    {"ab\r\ncd", 2, true}, {"ab\r", 2, true},      {"ab", 2, true},
               {"\nab", 0, true},      {"ab\ncd", 1, false},  {"ab\rcd\n", 2, false}, {"ab\r\r\n", 2, false},
               {"ab", 3, false},       {"", 0, false},         {"ab ", 2, false}};
  // "ab\r\r\n" with length 2 is refused because next() drops one carriage return and would give a
  // line of three characters. "ab\r" with length 2 is accepted, since a carriage return at the end
  // of the text is dropped as well. Empty text has no line to skip, even with length 0.
  for (const auto& c : skips) {
    // Two readers over the same text: one skips by length, and the other splits with next() as the
    // reference.
    FeedLines in_place(c.text), split(c.text);
    EXPECT_EQ(in_place.skip_line(c.length), c.skipped) << c.text;
    if (!c.skipped) {
      // A refused skip must not move the position, so that the caller can still read the same line
      // with next().
      EXPECT_EQ(in_place.rest(), c.text) << c.text;
      continue;
    }
    ASSERT_TRUE(split.next(line));
    EXPECT_EQ(line.size(), c.length) << c.text;
    // For "ab\r\ncd" both readers must be left with "cd"; stopping before the line feed would
    // produce an extra empty line.
    EXPECT_EQ(in_place.rest(), split.rest()) << c.text;
  }

  // Empty fields are kept, so three commas give four fields and empty text gives one. This lets
  // the readers notice a trailing comma as an extra field.
  EXPECT_EQ(feed_fields("a,,b,").size(), 4u);
  EXPECT_EQ(feed_fields("").size(), 1u);
}

// Mixes what the reader tolerates: a blank line before the header, a blank after the header text,
// Windows line ends and an empty line between metadata and rows.
const char* const kRequested =
    "\n"
    "# requested-series-v1 \r\n"
    "BTCUSD,1D,UTC,USD,0.5\r\n"
    "\r\n"
    "0,1,2,0.5,1.5,10,86400000\r\n"
    "86400000,1.5,3,1,2,0,172800000\r\n";

TEST(FeedFiles, RequestedSeriesReadsAsWritten) {
  auto dataset = parse_requested_series(kRequested);
  ASSERT_TRUE(dataset) << dataset.error().to_string();
  EXPECT_EQ(dataset->symbol, "BTCUSD");
  EXPECT_EQ(dataset->timeframe, "1D");  // kept as written; binding normalises it
  EXPECT_EQ(dataset->timezone, "UTC");
  EXPECT_EQ(dataset->currency, "USD");
  EXPECT_EQ(dataset->min_tick, 0.5);
  ASSERT_EQ(dataset->bars.size(), 2u);
  // The second bar opens at the moment the first one closes, 86400000 ms, which the checks accept.
  EXPECT_EQ(dataset->bars[1].open_time, 86400000);
  EXPECT_EQ(dataset->bars[1].high, 3);
  EXPECT_EQ(dataset->bars[1].close_time, 172800000);

  auto empty = parse_requested_series("# requested-series-v1\nX,60,UTC,USD,1\n");
  // Metadata without bars is a valid dataset here, whereas the footprint, currency-rate and FX
  // readers refuse a feed with no rows.
  ASSERT_TRUE(empty) << empty.error().to_string();
  EXPECT_TRUE(empty->bars.empty());
}

TEST(FeedFiles, RequestedSeriesErrors) {
  const std::string head = "# requested-series-v1\nX,60,UTC,USD,1\n";
  // Blank lines are not counted in row numbers: the short row after two blank lines and one good
  // row is reported as row 2. Errors from the dataset's checks say "bar" and count from 0 instead.
  // Fields are not trimmed, so a blank before the open time or after the close time is a bad
  // digit.
  const std::pair<std::string, const char*> cases[] = {
      {"", "expected # requested-series-v1 header"},
      {"  \n", "expected # requested-series-v1 header"},
      {"# requested-series-V1\n", "expected # requested-series-v1 header"},
      {"#  requested-series-v1\n", "expected # requested-series-v1 header"},
      {"# requested-series-v1\n", "missing requested metadata"},
      {"# requested-series-v1\nX,60,UTC,USD\n", "expected five requested metadata fields"},
      {"# requested-series-v1\nX,60,UTC,USD,tick\n", "invalid requested min_tick: invalid float literal"},
      {head + "0,1,1,1,1,1\n", "requested data row 1: expected seven fields"},
      {head + "\n0,1,1,1,1,1,60000\n\n0,1,1,1,1,1\n", "requested data row 2: expected seven fields"},
      {head + "x,1,1,1,1,1,60000\n", "invalid requested open time: invalid digit found in string"},
      {head + "0,,1,1,1,1,60000\n", "invalid requested open: cannot parse float from empty string"},
      {head + "0,1,a,1,1,1,60000\n", "invalid requested high: invalid float literal"},
      {head + "0,1,1,a,1,1,60000\n", "invalid requested low: invalid float literal"},
      {head + "0,1,1,1,a,1,60000\n", "invalid requested close: invalid float literal"},
      {head + "0,1,1,1,1,a,60000\n", "invalid requested volume: invalid float literal"},
      {head + "0,1,1,1,1,1,60000 \n", "invalid requested close time: invalid digit found in string"},
      {head + " 0,1,1,1,1,1,60000\n", "invalid requested open time: invalid digit found in string"},
      // The dataset's own checks run while it is read.
      {head + "0,1,1,1,1,1,0\n", "requested bar 0: close time must follow open time"},
      {head + "0,1,1,1,1,nan,60000\n", "requested bar 0: nonfinite OHLCV"},
      {"# requested-series-v1\nX,60,Mars/Base,USD,1\n", "invalid requested timezone Mars/Base"},
      {"# requested-series-v1\nX,60,UTC,USD,0\n", "requested min_tick must be positive and finite"},
      {"# requested-series-v1\n X,60,UTC,USD,1\n", "requested symbol has surrounding whitespace"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(error_text(parse_requested_series(text)), expected) << text;
}

TEST(FeedFiles, FootprintObservations) {
  // The second field says whether the figures are available. A 0 needs na in the four places after
  // it, while the last row has a 1 and real zeros, which are observed values.
  auto read = parse_footprint_observations(
      "# footprint-observations-v1\r\n"
      "BTCUSD,60,4,70,300\r\n"
      "60000,1,-2.5,1,3.5,4.5\r\n"
      "\r\n"
      "120000,0,na,na,na,na\r\n"
      "180000,1,0,0,0,0\r\n");
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(read->symbol, "BTCUSD");
  EXPECT_EQ(read->timeframe, "60");
  EXPECT_EQ(read->ticks_per_row, 4u);
  EXPECT_EQ(read->va_percent, 70);
  EXPECT_EQ(read->imbalance_percent, 300);
  ASSERT_EQ(read->rows.size(), 3u);
  ASSERT_TRUE(read->rows[0].figures);
  // The sample is consistent by hand: buy 1 minus sell 3.5 gives delta -2.5, and their sum gives
  // total 4.5.
  EXPECT_EQ(read->rows[0].figures->delta, -2.5);
  EXPECT_EQ(read->rows[0].figures->total, 4.5);
  // Unavailable means no figures at all, not figures of zero, but the row keeps its timestamp.
  EXPECT_FALSE(read->rows[1].figures);
  EXPECT_EQ(read->rows[1].timestamp, 120000);

  const std::string head = "# footprint-observations-v1\nS,60,4,70,300\n";
  // Matching is exact: " 1" is not an availability flag and "NA" is not na. On an available row na
  // is read as a number and fails as one. The tick count goes through the unsigned 32-bit parser,
  // so -4 is a bad digit and 4294967296 is one too large.
  const std::pair<std::string, const char*> cases[] = {
      {"S,60,4,70,300\n", "expected # footprint-observations-v1 header"},
      {"# footprint-observations-v1\n\n", "missing footprint metadata"},
      {"# footprint-observations-v1\nS,60,4,70\n", "footprint metadata requires symbol,timeframe,ticks,VA,imbalance"},
      {"# footprint-observations-v1\nS,60,-4,70,300\n", "invalid footprint ticks: invalid digit found in string"},
      {"# footprint-observations-v1\nS,60,4294967296,70,300\n",
       "invalid footprint ticks: number too large to fit in target type"},
      {"# footprint-observations-v1\nS,60,4,x,300\n", "invalid footprint VA: invalid float literal"},
      {"# footprint-observations-v1\nS,60,4,70,\n", "invalid footprint imbalance: cannot parse float from empty string"},
      {head, "footprint observation feed is empty"},
      {head + "60000,1,1,1,1\n", "footprint row 1 requires six fields"},
      {head + "t,1,1,1,1,1\n", "invalid footprint timestamp: invalid digit found in string"},
      {head + "60000,2,1,1,1,1\n", "footprint row 1 availability must be 0 or 1"},
      {head + "60000,1,1,1,1,1\n\n60001, 1,1,1,1,1\n", "footprint row 2 availability must be 0 or 1"},
      {head + "60000,0,na,na,na,NA\n", "unavailable footprint row 1 must contain only na scalars"},
      {head + "60000,0,na,na,na,0\n", "unavailable footprint row 1 must contain only na scalars"},
      {head + "60000,1,na,1,1,1\n", "invalid footprint delta: invalid float literal"},
      {head + "60000,1,1,x,1,1\n", "invalid footprint buy: invalid float literal"},
      {head + "60000,1,1,1,x,1\n", "invalid footprint sell: invalid float literal"},
      {head + "60000,1,1,1,1,x\n", "invalid footprint total: invalid float literal"},
      // The record checks run after the last line.
      {head + "60000,1,1,1,1,1\n60000,0,na,na,na,na\n", "footprint timestamps must be strictly increasing"},
      {head + "60000,1,inf,1,1,1\n", "footprint scalar observation must be finite"},
      {"# footprint-observations-v1\nS,60,0,70,300\n60000,0,na,na,na,na\n", "footprint ticks_per_row must be positive"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(error_text(parse_footprint_observations(text)), expected) << text;
  }
}

TEST(FeedFiles, CurrencyRates) {
  // An na rate is kept as a row without a value, so the time of the gap is not lost, and the blank
  // line between the rows is skipped.
  auto read = read_currency_rates("# currency-rates-v1\nEUR,USD\n1000,na\n\n2000,1.1\n");
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(read->from, "EUR");
  EXPECT_EQ(read->to, "USD");
  ASSERT_EQ(read->rows.size(), 2u);
  EXPECT_FALSE(read->rows[0].rate);
  EXPECT_EQ(read->rows[1].rate, 1.1);

  const std::string head = "# currency-rates-v1\nEUR,USD\n";
  // Lowercase na without blanks is the one spelling for a missing rate; "NA" and "na " fall
  // through to the number parser and fail there. Times are whole numbers, so "1e3" is refused
  // although it is a valid decimal. Too few and too many fields share one message.
  const std::pair<std::string, const char*> cases[] = {
      {"# currency-rates-v2\n", "expected # currency-rates-v1 header"},
      {"# currency-rates-v1\n", "missing currency-rate pair"},
      {"# currency-rates-v1\nEUR\n", "expected currency-rate from,to pair"},
      {head + "1000\n", "currency-rate row 1 requires time,rate"},
      {head + "1000,1,2\n", "currency-rate row 1 requires time,rate"},
      {head + "1e3,1\n", "invalid currency-rate time: invalid digit found in string"},
      {head + "1000,NA\n", "invalid currency rate: invalid float literal"},
      {head + "1000,na \n", "invalid currency rate: invalid float literal"},
      {head, "currency-rate feed must not be empty"},
      {"# currency-rates-v1\neur,USD\n1000,1\n", "currency-rate identities must be explicit uppercase codes"},
      {head + "1000,1.1\n1000,1.2\n", "currency-rate timestamps must be strictly increasing"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(error_text(read_currency_rates(text)), expected) << text;
}

TEST(FeedFiles, AccountFx) {
  // The last row has no line end and must still be read.
  auto read = read_account_fx("# account-fx-v1\r\nUSD,EUR\r\n1000,0.9\r\n2000,0.91");
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(read->quote_currency, "USD");
  EXPECT_EQ(read->account_currency, "EUR");
  ASSERT_EQ(read->rows.size(), 2u);
  EXPECT_EQ(read->rows[1].time, 2000);
  EXPECT_EQ(read->rows[1].rate, 0.91);

  const std::string head = "# account-fx-v1\nUSD,EUR\n";
  // The trailing comma in "1000,0.9," makes a third, empty field and fails the row. Unlike
  // currency rates, FX rates have no na form. A rate of 0 parses as a number and is refused later
  // by the record check.
  const std::pair<std::string, const char*> cases[] = {
      {"\n\n", "expected # account-fx-v1 header"},
      {"# account-fx-v1\n", "missing FX currency pair"},
      {"# account-fx-v1\nUSD,EUR,GBP\n", "expected FX quote,account pair"},
      {head + "1000,0.9,\n", "FX row 1 requires time,rate"},
      {head + "t,0.9\n", "invalid FX chart time: invalid digit found in string"},
      {head + "1000,na\n", "invalid FX rate: invalid float literal"},
      {head, "FX feed must not be empty"},
      {"# account-fx-v1\nUSD,USD\n1000,1\n", "same-currency accounting does not need an FX feed"},
      {head + "1000,0\n", "FX rates must be finite positive numbers"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(error_text(read_account_fx(text)), expected) << text;
}

TEST(FeedFiles, SimBindingIsEmpty) {
  const ChartBinding b = new_sim_binding();
  EXPECT_EQ(b.symbol, "SIM");
  // Joined with "or", so a single fact that is already bound makes the expectation fail.
  EXPECT_FALSE(b.metadata || b.instrument_type || b.timezone || b.currency || b.account_fx || b.bg_rgb);
  EXPECT_TRUE(b.requested_datasets.empty() && b.currency_rate_feeds.empty() && b.footprint_observations.empty());
  // The fallback flag also starts off, so code that wants it has to turn it on.
  EXPECT_FALSE(b.chart_fallback_allowed);
}

}  // namespace
}  // namespace duru

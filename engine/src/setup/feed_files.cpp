// Parsing the "#" feed formats.
#include "setup/feed_files.hpp"

#include <string>

#include "setup/chart_binders.hpp"
#include "setup/feed_binders.hpp"
#include "setup/feed_numbers.hpp"
#include "values/coercions.hpp"
#include "support/text_trim.hpp"

namespace duru {
namespace {

// A number field's value, or the field's message with the number parser's message as its cause.
template <class T>
Result<T> field(Result<T> parsed, const char* message) {
  if (!parsed) return std::move(parsed).error().with_context(message);
  return parsed;
}

// Blank lines before the header and white space around it are tolerated, unlike in the fields. An
// empty text fails with the same message as a wrong header.
Status expect_header(FeedLines& lines, std::string_view header) {
  std::string_view line;
  if (!lines.next_nonblank(line) || trim(line) != header) {
    return EngineError("expected " + std::string(header) + " header");
  }
  return {};
}

// The metadata line's fields; `missing` when the text ends after the header, `wrong_count` when the line has
// another number of fields than `count`.
Result<std::vector<std::string_view>> metadata_fields(FeedLines& lines, std::size_t count, const char* missing,
                                                      const char* wrong_count) {
  std::string_view line;
  if (!lines.next_nonblank(line)) return EngineError(missing);
  // The fields are views into the feed text, not copies, so that text must outlive them; the
  // parsers below copy the pieces they keep into strings.
  std::vector<std::string_view> fields = feed_fields(line);
  if (fields.size() != count) return EngineError(wrong_count);
  return fields;
}

using Fields = std::vector<std::string_view>;

// Each further non-blank line parsed by `parse_row(fields, row)` into one row; rows are numbered from 1 without
// the blank lines. The fields of every line are cut into one list, so a row costs no allocation of its own.
template <class Row>
Result<std::vector<Row>> parse_rows(FeedLines& lines, Result<Row> (*parse_row)(const Fields&, std::size_t)) {
  // A text that ends after its metadata line gives an empty list and no error here; the footprint,
  // currency-rate and account FX checks refuse it afterwards.
  std::vector<Row> rows;
  Fields fields;
  std::string_view line;
  // The number goes up only after a non-blank line was parsed, so the first data line is row 1
  // however many blank lines precede it.
  for (std::size_t row = 1; lines.next_nonblank(line); ++row) {
    feed_fields(line, fields);
    DURU_TRY_ASSIGN(Row parsed, parse_row(fields, row));
    rows.push_back(std::move(parsed));
  }
  return rows;
}

Result<RequestedBar> requested_bar(const Fields& f, std::size_t row) {
  // This must come first, because f[0] to f[6] are then read without a bounds check. A comma after
  // the seventh value makes an eighth, empty field and is refused.
  if (f.size() != 7) return EngineError("requested data row " + std::to_string(row) + ": expected seven fields");
  RequestedBar bar;
  DURU_TRY_ASSIGN(bar.open_time, field(parse_feed_integer(f[0]), "invalid requested open time"));
  DURU_TRY_ASSIGN(bar.open, field(parse_number_text(f[1]), "invalid requested open"));
  DURU_TRY_ASSIGN(bar.high, field(parse_number_text(f[2]), "invalid requested high"));
  DURU_TRY_ASSIGN(bar.low, field(parse_number_text(f[3]), "invalid requested low"));
  DURU_TRY_ASSIGN(bar.close, field(parse_number_text(f[4]), "invalid requested close"));
  DURU_TRY_ASSIGN(bar.volume, field(parse_number_text(f[5]), "invalid requested volume"));
  DURU_TRY_ASSIGN(bar.close_time, field(parse_feed_integer(f[6]), "invalid requested close time"));
  return bar;
}

Result<FootprintObservation> footprint_row(const Fields& f, std::size_t row) {
  if (f.size() != 6) return EngineError("footprint row " + std::to_string(row) + " requires six fields");
  FootprintObservation observation;
  DURU_TRY_ASSIGN(observation.timestamp, field(parse_feed_integer(f[0]), "invalid footprint timestamp"));
  // The flag is compared as exact text, so "00" or " 0" reaches the availability error below.
  if (f[1] == "0") {
    // All four must say na, so that a row marked unavailable cannot carry a figure that would be
    // dropped unnoticed.
    for (std::size_t i = 2; i < 6; ++i) {
      if (f[i] != "na")
        return EngineError("unavailable footprint row " + std::to_string(row) + " must contain only na scalars");
    }
    // The timestamp is kept and `figures` stays unset, which is how validation recognises an
    // unavailable row.
    return observation;
  }
  if (f[1] != "1") return EngineError("footprint row " + std::to_string(row) + " availability must be 0 or 1");
  FootprintFigures figures;
  DURU_TRY_ASSIGN(figures.delta, field(parse_number_text(f[2]), "invalid footprint delta"));
  DURU_TRY_ASSIGN(figures.buy, field(parse_number_text(f[3]), "invalid footprint buy"));
  DURU_TRY_ASSIGN(figures.sell, field(parse_number_text(f[4]), "invalid footprint sell"));
  DURU_TRY_ASSIGN(figures.total, field(parse_number_text(f[5]), "invalid footprint total"));
  // Set only once all four numbers have parsed, so an observation has either every figure or none.
  observation.figures = figures;
  return observation;
}

Result<CurrencyRatePoint> currency_rate_row(const Fields& f, std::size_t row) {
  if (f.size() != 2) return EngineError("currency-rate row " + std::to_string(row) + " requires time,rate");
  CurrencyRatePoint point;
  DURU_TRY_ASSIGN(point.time, field(parse_feed_integer(f[0]), "invalid currency-rate time"));
  if (f[1] == "na") return point;  // no rate is known at this time
  DURU_TRY_ASSIGN(point.rate, field(parse_number_text(f[1]), "invalid currency rate"));
  return point;
}

// Unlike currency_rate_row, this has no branch for "na": the text goes to the number parser, and a
// NaN coming out of it would still be refused by validate_account_fx_feed.
Result<FxRateRow> account_fx_row(const Fields& f, std::size_t row) {
  if (f.size() != 2) return EngineError("FX row " + std::to_string(row) + " requires time,rate");
  FxRateRow point;
  DURU_TRY_ASSIGN(point.time, field(parse_feed_integer(f[0]), "invalid FX chart time"));
  DURU_TRY_ASSIGN(point.rate, field(parse_number_text(f[1]), "invalid FX rate"));
  return point;
}

}  // namespace

// Cuts one line off the front of `rest_`. "a\r\n\nb" gives "a", then an empty line, then "b", and
// then false.
bool FeedLines::next(std::string_view& line) {
  if (rest_.empty()) return false;
  const std::size_t end = rest_.find('\n');
  line = rest_.substr(0, end);
  // The last line needs its own case: npos + 1 wraps to 0, so substr would return the same text
  // and the loop would not end.
  rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
  // Also applies to a last line without a line feed. Only one carriage return goes; a second one
  // stays in the line.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

// When this returns false, `line` may hold the last blank line read, so callers must go by the
// result.
bool FeedLines::next_nonblank(std::string_view& line) {
  while (next(line)) {
    if (!trim(line).empty()) return true;
  }
  return false;
}

std::vector<std::string_view> feed_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  feed_fields(line, fields);
  return fields;
}

void feed_fields(std::string_view line, std::vector<std::string_view>& fields) {
  // Clearing a vector keeps its capacity, which is what lets parse_rows reuse one list for all
  // rows.
  fields.clear();
  SplitState split(line, ",");
  std::string_view piece;
  while (split_next(split, piece)) fields.push_back(piece);
}

ChartBinding new_sim_binding() { return new_chart_binding("SIM"); }

Result<RequestedDataset> parse_requested_series(std::string_view text) {
  FeedLines lines(text);
  DURU_TRY(expect_header(lines, "# requested-series-v1"));
  DURU_TRY_ASSIGN(Fields meta,
                  metadata_fields(lines, 5, "missing requested metadata", "expected five requested metadata fields"));
  RequestedDataset dataset;
  dataset.symbol = std::string(meta[0]);
  dataset.timeframe = std::string(meta[1]);
  dataset.timezone = std::string(meta[2]);
  dataset.currency = std::string(meta[3]);
  DURU_TRY_ASSIGN(dataset.min_tick, field(parse_number_text(meta[4]), "invalid requested min_tick"));
  DURU_TRY_ASSIGN(dataset.bars, parse_rows(lines, requested_bar));
  // The probe runs the dataset's own checks now, so a bad file fails where it is read; the facts of the run's
  // chart symbol are not known here and are compared when the dataset is bound for the run.
  ChartBinding probe = new_sim_binding();
  // The dataset is passed as a copy because the binder takes it by value and the original is still
  // to be returned. The probe is dropped at the end of the function.
  DURU_TRY(bind_requested_dataset(probe, dataset));
  return dataset;
}

Result<FootprintObservations> parse_footprint_observations(std::string_view text) {
  FeedLines lines(text);
  DURU_TRY(expect_header(lines, "# footprint-observations-v1"));
  DURU_TRY_ASSIGN(Fields meta, metadata_fields(lines, 5, "missing footprint metadata",
                                               "footprint metadata requires symbol,timeframe,ticks,VA,imbalance"));
  FootprintObservations observations;
  observations.symbol = std::string(meta[0]);
  observations.timeframe = std::string(meta[1]);
  // Zero parses here and is refused later by validate_footprint_observations; a minus sign already
  // fails in the parser.
  DURU_TRY_ASSIGN(observations.ticks_per_row, field(parse_feed_u32(meta[2]), "invalid footprint ticks"));
  DURU_TRY_ASSIGN(observations.va_percent, field(parse_number_text(meta[3]), "invalid footprint VA"));
  DURU_TRY_ASSIGN(observations.imbalance_percent, field(parse_number_text(meta[4]), "invalid footprint imbalance"));
  DURU_TRY_ASSIGN(observations.rows, parse_rows(lines, footprint_row));
  // Checks the record alone. Whether another symbol has the requested bars depends on the run's
  // binding, so bind_footprint_observations decides that.
  DURU_TRY(validate_footprint_observations(observations));
  return observations;
}

Result<CurrencyRateFeed> read_currency_rates(std::string_view text) {
  FeedLines lines(text);
  DURU_TRY(expect_header(lines, "# currency-rates-v1"));
  DURU_TRY_ASSIGN(Fields pair,
                  metadata_fields(lines, 2, "missing currency-rate pair", "expected currency-rate from,to pair"));
  CurrencyRateFeed feed;
  feed.from = std::string(pair[0]);
  feed.to = std::string(pair[1]);
  DURU_TRY_ASSIGN(feed.rows, parse_rows(lines, currency_rate_row));
  // Order and range are judged only after every row has parsed: rows "100,1.1" and "100,1.2" are
  // both well formed, and the repeated time fails here.
  DURU_TRY(validate_currency_rate_feed(feed));
  return feed;
}

Result<AccountFxFeed> read_account_fx(std::string_view text) {
  FeedLines lines(text);
  DURU_TRY(expect_header(lines, "# account-fx-v1"));
  DURU_TRY_ASSIGN(Fields pair, metadata_fields(lines, 2, "missing FX currency pair", "expected FX quote,account pair"));
  AccountFxFeed feed;
  feed.quote_currency = std::string(pair[0]);
  feed.account_currency = std::string(pair[1]);
  DURU_TRY_ASSIGN(feed.rows, parse_rows(lines, account_fx_row));
  // The match between quote currency and chart currency is not tested here, as no chart is known
  // yet; bind_account_fx does that.
  DURU_TRY(validate_account_fx_feed(feed));
  return feed;
}

}  // namespace duru

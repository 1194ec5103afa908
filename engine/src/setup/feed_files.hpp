// The text formats of the feed files besides the chart's candles: requested series ("# requested-series-v1"),
// footprint observations ("# footprint-observations-v1"), explicit currency rates ("# currency-rates-v1") and
// the account FX series ("# account-fx-v1").
//
// These are pure functions over a file's whole text, so the engine's own tools can read the same files as the
// programs do; reading the file and naming it in errors is the caller's. Each format is a header line, one
// metadata line and data rows, all comma separated. Blank lines are skipped everywhere, a carriage return
// before a line feed is dropped, and fields are never trimmed: a stray space makes its field invalid rather
// than being guessed away. Every record is checked whole before it is returned; nothing is partially read.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "interpreter/chart_binding.hpp"
#include "support/error.hpp"

namespace duru {

// The lines of a feed text in order: split at each line feed, one carriage return before it removed. A last
// line without a line feed counts; a line feed at the very end starts no further line.
class FeedLines {
 public:
  explicit FeedLines(std::string_view text) : rest_(text) {}
  bool next(std::string_view& line);
  // The next line that is not blank (not only Unicode white space).
  bool next_nonblank(std::string_view& line);

  // For a reader that reads a line in place: the text not split yet, and a move past its first `length`
  // bytes and the line break after them when the next line is exactly those bytes (the next call of next()
  // would give them); false, and nothing moves, when the line goes on past them. The bytes must hold no line
  // feed and not end with a carriage return. Defined here, as a reader of millions of rows calls it for each.
  std::string_view rest() const { return rest_; }
  bool skip_line(std::size_t length) {
    if (rest_.empty() || length > rest_.size()) return false;
    std::string_view after = rest_.substr(length);
    // The line break: a line feed, a carriage return before one or at the very end, or the end of the text.
    if (!after.empty() && after.front() == '\r' && (after.size() == 1 || after[1] == '\n')) after.remove_prefix(1);
    if (!after.empty() && after.front() != '\n') return false;
    rest_ = after.empty() ? after : after.substr(1);
    return true;
  }

 private:
  std::string_view rest_;
};

// The pieces of a line between commas, empty pieces included: "a,,b," has four.
std::vector<std::string_view> feed_fields(std::string_view line);
// The same pieces in `fields`, replacing what it held.
void feed_fields(std::string_view line, std::vector<std::string_view>& fields);

// Symbol, timeframe, timezone, currency, min_tick, then one row of seven fields per bar (open time, OHLCV,
// close time). The dataset is checked as binding it would check it, in a probe binding for another symbol;
// its texts are returned as written.
Result<RequestedDataset> parse_requested_series(std::string_view text);

// Symbol, timeframe, ticks per row, value-area percent, imbalance percent, then one row per bar: timestamp,
// availability 1 with delta, buy, sell and total, or availability 0 with four "na".
Result<FootprintObservations> parse_footprint_observations(std::string_view text);

// From and to currency, then rows of time and rate, where "na" states that no rate is known at that time.
Result<CurrencyRateFeed> read_currency_rates(std::string_view text);

// Quote and account currency, then rows of time and rate; every row has a rate.
Result<AccountFxFeed> read_account_fx(std::string_view text);

// An empty binding for the chart symbol "SIM", used only to check a requested dataset on its own.
ChartBinding new_sim_binding();

}  // namespace duru

// Reading candle files.
#include "candle_file.hpp"

#include <cmath>

#include "setup/feed_files.hpp"
#include "setup/feed_numbers.hpp"
#include "values/coercions.hpp"

namespace duru::inspect {

namespace {

// Turns candle text into bars in a single pass and stops at the first line that breaks a rule. The
// time is read as an integer and the other five fields as doubles; under full checks the finished
// bar is then compared with the bar before it. Bars gathered before a bad line are dropped with
// the error, so a caller gets the whole list or none of it.
constexpr const char* kFieldNames[] = {"time", "open", "high", "low", "close", "volume"};

}  // namespace

Result<std::vector<Candle>> parse_candle_text(std::string_view text, CandleChecks checks) {
  std::vector<Candle> candles;
  std::size_t line_number = 0;
  FeedLines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    ++line_number;
    auto fail = [&](const std::string& what) {
      return EngineError("line " + std::to_string(line_number) + ": " + what);
    };

    const std::vector<std::string_view> fields = feed_fields(line);
    if (fields.size() != 6)
      return fail("expected 6 fields (time,open,high,low,close,volume), found " + std::to_string(fields.size()));

    Candle c;
    auto time = parse_feed_integer(fields[0]);
    if (!time) return fail("time is not a whole number of milliseconds: \"" + std::string(fields[0]) + "\"");
    c.time = *time;
    double* prices[] = {&c.open, &c.high, &c.low, &c.close, &c.volume};
    for (std::size_t i = 1; i < 6; ++i) {
      auto v = parse_number_text(fields[i]);
      // A text that parses to NaN is reported as not a number, while an infinite value gets the
      // range message below.
      if (!v || std::isnan(*v))
        return fail(std::string(kFieldNames[i]) + " is not a number: \"" + std::string(fields[i]) + "\"");
      if (!std::isfinite(*v)) return fail(std::string(kFieldNames[i]) + " is out of range: " + std::string(fields[i]));
      *prices[i - 1] = *v;
    }
    if (checks == CandleChecks::All) {
      if (c.high < c.low) return fail("high is below low");
      // Equal times are refused too: after a bar at 60000 the next must be at 60001 or later.
      if (!candles.empty() && c.time <= candles.back().time) return fail("time is not increasing");
    }
    candles.push_back(c);
  }
  return candles;
}

}  // namespace duru::inspect

// Reading the chart's candle file.
#include "candle_reader.hpp"

#include <cmath>
#include <optional>

#include "setup/feed_files.hpp"
#include "setup/feed_numbers.hpp"
#include "values/coercions.hpp"
#include "support/text_trim.hpp"
#include "text_file.hpp"

namespace duru::charter {

namespace {

constexpr const char* kPriceFields[] = {"open", "high", "low", "close", "volume"};

}  // namespace

Result<std::vector<Candle>> parse_candles(std::string_view text, const std::string& path, bool drop_flat) {
  std::vector<Candle> candles;
  std::optional<std::int64_t> previous_time;
  std::size_t line_number = 0;
  FeedLines lines(text);
  std::string_view line;
  while (lines.next(line)) {
    ++line_number;
    line = trim(line);
    if (line.empty()) continue;
    const std::string at_line = " at line " + std::to_string(line_number);

    std::string_view fields[6];
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
      const std::size_t comma = line.find(',', start);
      if (count < 6) fields[count] = line.substr(start, comma == std::string_view::npos ? comma : comma - start);
      ++count;
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (count != 6)
      return EngineError("invalid candle row" + at_line + ": expected 6 columns, got " + std::to_string(count));

    Candle candle;
    auto time = parse_feed_integer(fields[0]);
    if (!time) return std::move(time).error().with_context("invalid timestamp" + at_line);
    candle.time = *time;
    double* values[] = {&candle.open, &candle.high, &candle.low, &candle.close, &candle.volume};
    for (std::size_t i = 0; i < 5; ++i) {
      auto value = parse_number_text(fields[i + 1]);
      if (!value) return std::move(value).error().with_context("invalid " + std::string(kPriceFields[i]) + at_line);
      // A non-finite value would carry through every figure of the run; it is refused as the bad field.
      if (!std::isfinite(*value))
        return EngineError("not a finite number").with_context("invalid " + std::string(kPriceFields[i]) + at_line);
      *values[i] = *value;
    }
    if (previous_time && candle.time <= *previous_time)
      return EngineError("candles out of order" + at_line);
    previous_time = candle.time;

    const bool flat = candle.open == candle.close && candle.open == candle.low && candle.open == candle.high &&
                      candle.volume == 0;
    if (drop_flat && flat) continue;
    candles.push_back(candle);
  }
  if (candles.empty()) return EngineError("no candles were loaded from " + path);
  return candles;
}

Result<std::vector<Candle>> read_candles(const std::string& path, bool drop_flat) {
  auto text = read_text_file(path);
  if (!text) return std::move(text).error().with_context("failed to read candle data from " + path);
  return parse_candles(*text, path, drop_flat);
}

}  // namespace duru::charter

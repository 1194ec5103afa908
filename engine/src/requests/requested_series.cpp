// Building requested series and aligning them to chart bars.
#include "requests/requested_series.hpp"

#include <algorithm>
#include <cmath>

#include "builtins/ta/true_range_bands.hpp"
#include "support/time/bar_bucket.hpp"

namespace duru {

namespace {

// Copies the dataset's bars, or their last part under a count limit, and notes for each chart bar
// the last requested bar that opened at or before it.
Result<RequestedSeries> supplied_series(const Engine& engine, const RequestPlan& plan, const RequestKey& key,
                                        const RequestedDataset& dataset) {
  RequestedSeries series;
  series.supplied = true;
  series.min_tick = dataset.min_tick;
  series.timezone = dataset.timezone;
  series.currency = dataset.currency;
  series.key = key;
  std::size_t first = 0, end = dataset.bars.size();
  // A limit keeps the last bars that have closed by the close of the chart's last bar. With 120
  // such bars, a limit of 50 keeps 70 to 119 and a limit of 200 keeps all 120. Without a limit the
  // whole dataset is copied.
  if (auto limit = plan.count_limits.find(key); limit != plan.count_limits.end()) {
    // Without candles there is no last close to count back from, so a limited series is left
    // empty.
    if (engine.candles.empty()) {
      end = 0;
    } else {
      DURU_TRY_ASSIGN(const std::int64_t last_close, chart_bar_close_time(engine, engine.candles.size() - 1));
      end = upper_bound_by_time(dataset.bars, last_close);
      first = end > limit->second ? end - static_cast<std::size_t>(limit->second) : 0;
    }
  }
  series.bars.assign(dataset.bars.begin() + static_cast<std::ptrdiff_t>(first),
                     dataset.bars.begin() + static_cast<std::ptrdiff_t>(end));
  // Chart bars the candle list no longer keeps are aligned with no requested bar.
  series.chart_positions.assign(engine.candles.first_index(), kNoRequestedBar);
  series.chart_positions.reserve(engine.candles.size());
  for (const Candle& candle : engine.candles) {
    // Finds the first bar opening after the candle and steps back one. With opens at 0, 60 and
    // 120, a candle at 60 gets position 1. The search needs bars sorted by open time.
    auto after = std::upper_bound(series.bars.begin(), series.bars.end(), candle.time,
                                  [](std::int64_t t, const RequestedBar& bar) { return t < bar.open_time; });
    series.chart_positions.push_back(after == series.bars.begin()
                                         ? kNoRequestedBar
                                         : static_cast<std::size_t>(after - series.bars.begin()) - 1);
  }
  return series;
}

// The larger (or smaller) of two prices, a NaN on either side giving the other.
double wider(double kept, double next, bool high) {
  // Needed because std::max and std::min give a result that depends on argument order when one
  // side is NaN. Two NaNs give NaN.
  if (std::isnan(kept)) return next;
  if (std::isnan(next)) return kept;
  return high ? std::max(kept, next) : std::min(kept, next);
}

// Builds the requested bars from the chart's own candles. Neighbouring candles whose timeframe
// bucket opens at the same time form one bar, so the candles must come in time order.
Result<RequestedSeries> aggregated_series(const Engine& engine, const RequestKey& key) {
  RequestedSeries series;
  series.key = key;
  series.chart_positions.assign(engine.candles.first_index(), kNoRequestedBar);
  series.chart_positions.reserve(engine.candles.size());
  for (const Candle& candle : engine.candles) {
    DURU_TRY_ASSIGN(const std::int64_t open, bar_open_time(candle.time, key.timeframe, std::nullopt));
    DURU_TRY_ASSIGN(const std::int64_t close, bar_close_time(candle.time, key.timeframe, std::nullopt));
    if (!series.bars.empty() && series.bars.back().open_time == open) {
      // The bar keeps the open of its first candle. The close is overwritten each time and ends as
      // that of the last candle, while volume adds up.
      RequestedBar& bar = series.bars.back();
      bar.close_time = close;
      bar.high = wider(bar.high, candle.high, true);
      bar.low = wider(bar.low, candle.low, false);
      bar.close = candle.close;
      bar.volume += candle.volume;
    } else {
      series.bars.push_back(RequestedBar{open, candle.open, candle.high, candle.low, candle.close, candle.volume,
                                         close});
    }
    // Each candle points to the bar it belongs to, even while that bar is unfinished;
    // requested_bar_index decides whether it may be read yet.
    series.chart_positions.push_back(series.bars.size() - 1);
  }
  return series;
}

}  // namespace

// Supplied data goes before aggregation, even for the chart's own symbol. Another symbol without a
// dataset cannot be built from the chart's candles and is an error.
Result<RequestedSeries> build_requested_series(const Engine& engine, const RequestPlan& plan,
                                               const RequestKey& key) {
  // A live session's extended dataset stands in for the bound one of the same key.
  if (engine.live_bridge) {
    auto live = engine.live_bridge->requested_datasets.find(DatasetKey{key.symbol, key.timeframe});
    if (live != engine.live_bridge->requested_datasets.end()) return supplied_series(engine, plan, key, live->second);
  }
  if (const RequestedDataset* dataset = find_requested_dataset(engine.chart, key.symbol, key.timeframe))
    return supplied_series(engine, plan, key, *dataset);
  if (key.symbol == engine.chart.symbol) return aggregated_series(engine, key);
  return EngineError("requested dataset disappeared");
}

// Compares open times: the index of the first bar opening at or after `time`, or the bar count if
// there is none.
std::size_t lower_bound_by_time(const std::vector<RequestedBar>& bars, std::int64_t time) {
  return static_cast<std::size_t>(
      std::lower_bound(bars.begin(), bars.end(), time,
                       [](const RequestedBar& bar, std::int64_t t) { return bar.open_time < t; }) -
      bars.begin());
}

// Compares close times, unlike the function above. The result is also the number of bars closed by
// `time`, a bar closing exactly then included.
std::size_t upper_bound_by_time(const std::vector<RequestedBar>& bars, std::int64_t time) {
  return static_cast<std::size_t>(
      std::upper_bound(bars.begin(), bars.end(), time,
                       [](std::int64_t t, const RequestedBar& bar) { return t < bar.close_time; }) -
      bars.begin());
}

std::optional<std::size_t> requested_bar_index(const RequestedSeries& series, bool lookahead,
                                               std::uint64_t chart_index, std::int64_t chart_close) {
  if (series.supplied && !lookahead) {
    // With closes at 60, 120 and 180 and a chart close of 120, two bars have closed and index 1 is
    // read. Before the first close there is nothing to read.
    const std::size_t n = upper_bound_by_time(series.bars, chart_close);
    if (n == 0) return std::nullopt;
    return n - 1;
  }
  if (chart_index >= series.chart_positions.size()) return std::nullopt;
  const std::size_t position = series.chart_positions[static_cast<std::size_t>(chart_index)];
  if (position == kNoRequestedBar) return std::nullopt;
  // Without look-ahead an aggregated bar can be read once the chart bar closes at or after the
  // bar's own close; until then the bar before it is used. For hourly candles in a daily bar, the
  // first 23 read the previous day and the last reads its own.
  if (series.supplied || lookahead || series.bars[position].close_time <= chart_close) return position;
  if (position == 0) return std::nullopt;
  return position - 1;
}

}  // namespace duru

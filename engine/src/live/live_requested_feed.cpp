// Requested feeds of a live session.
#include "live/live_requested_feed.hpp"

#include <optional>
#include <utility>

#include "live/live_security_request.hpp"
#include "requests/requested_state.hpp"
#include "setup/chart_binders.hpp"

namespace duru {

namespace {

// Appends new higher-timeframe bars to a running session. The incoming dataset is normalised, held
// to the live request rule, and compared bar by bar with the dataset in force, while the result is
// built in a copy. Only once every bar has passed does the cached series grow and the copy replace
// the bridge's dataset, in that order.
const char* const kFailedMessage = "live session failed; create a new reconciled session";

// Open times are left out because the caller has already matched them; prices and volume must be
// exactly equal.
bool same_requested_bar(const RequestedBar& a, const RequestedBar& b) {
  return a.close_time == b.close_time && a.open == b.open && a.high == b.high && a.low == b.low &&
         a.close == b.close && a.volume == b.volume;
}

}  // namespace

Status live_push_requested_feed(LiveSession& session, RequestedDataset dataset) {
  if (session.failed) return EngineError(kFailedMessage);
  Engine& engine = *session.engine;
  LiveBridge& bridge = *engine.live_bridge;
  dataset.timeframe = normalize_timeframe(dataset.timeframe);
  const DatasetKey key{dataset.symbol, dataset.timeframe};
  DURU_TRY(check_live_security_request(engine.chart, engine.chart_timeframe.as_text(), key));
  {
    // Binding into a scratch chart runs the binder's checks without touching the session's own
    // binding.
    ChartBinding scratch = new_chart_binding(dataset.symbol);
    DURU_TRY(bind_requested_dataset(scratch, dataset));
  }
  // The bridge's entry comes first because it includes bars from earlier pushes; the chart's
  // dataset serves until a push has stored one.
  auto live = bridge.requested_datasets.find(key);
  const RequestedDataset* bound = live != bridge.requested_datasets.end()
                                      ? &live->second
                                      : find_requested_dataset(engine.chart, key.first, key.second);
  if (!bound) return EngineError("live missing exact higher-timeframe dataset " + key.first + " / " + key.second);
  if (dataset.symbol != bound->symbol || dataset.timeframe != bound->timeframe ||
      dataset.timezone != bound->timezone || dataset.currency != bound->currency ||
      dataset.min_tick != bound->min_tick)
    return EngineError("live requested feed metadata is frozen");

  RequestedDataset updated = *bound;
  std::optional<std::int64_t> evaluated_close;
  if (!engine.candles.empty()) {
    DURU_TRY_ASSIGN(evaluated_close, engine.bar_clock.bar_close(engine.chart_timeframe, engine.candles.back().time));
  }
  for (const RequestedBar& bar : dataset.bars) {
    const std::size_t at = lower_bound_by_time(bound->bars, bar.open_time);
    if (at < bound->bars.size() && bound->bars[at].open_time == bar.open_time) {
      if (same_requested_bar(bound->bars[at], bar)) continue;
      return EngineError("live requested feed cannot revise accepted history");
    }
    // A gap is allowed but an overlap is not: after a bar closing at 12:00, the next may open at
    // 12:00 or later.
    if (!updated.bars.empty() && bar.open_time < updated.bars.back().close_time)
      return EngineError("live requested feed must append in timestamp order");
    // Equality is refused too: a requested bar closing at 12:00 must arrive before the chart bar
    // closing at 12:00 is evaluated.
    if (evaluated_close && !(bar.close_time > *evaluated_close))
      return EngineError("live late requested feed would revise an evaluated chart bar");
    updated.bars.push_back(bar);
  }
  const RequestKey series_key{key.first, key.second};
  DURU_TRY_ASSIGN(const RequestedSeries* loaded, load_requested_series(engine, series_key));
  if (!loaded->supplied) return EngineError("live exact requested feed required");
  RequestedSeries& series = requested_state(engine).series_cache.at(series_key);
  // Only the tail is copied: with 3 accepted bars and 2 new ones, it starts at index 3. This must
  // precede the assignment below, which can overwrite the dataset `bound` points to.
  series.bars.insert(series.bars.end(), updated.bars.begin() + static_cast<std::ptrdiff_t>(bound->bars.size()),
                     updated.bars.end());
  bridge.requested_datasets.insert_or_assign(key, std::move(updated));
  return {};
}

}  // namespace duru

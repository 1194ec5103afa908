// The engine's requested-series state.
#include "requests/requested_state.hpp"

#include <string>

#include "builtins/ta/true_range_bands.hpp"

namespace duru {

RequestedState& requested_state(Engine& engine) {
  if (!engine.requested) engine.requested = std::make_shared<RequestedState>();
  return *engine.requested;
}

Result<const RequestedSeries*> load_requested_series(Engine& engine, const RequestKey& key) {
  RequestedState& state = requested_state(engine);
  auto found = state.series_cache.find(key);
  if (found == state.series_cache.end()) {
    DURU_TRY_ASSIGN(RequestedSeries built, build_requested_series(engine, state.plan, key));
    found = state.series_cache.emplace(key, std::move(built)).first;
  }
  return &found->second;
}

Result<std::int64_t> chart_close_at(Engine& engine, std::uint64_t index) {
  const BarWindow<Candle>& candles = engine.candles;
  if (index >= candles.size()) return std::int64_t{0};
  BarWindow<std::int64_t>& closes = requested_state(engine).chart_close_times;
  // The candle list only grows at its end (a live session appends to it and forgets its oldest bars), so
  // the close times already computed stay valid, only the new candles' are added, and the close times
  // follow the candles in what they forget.
  if (closes.size() > candles.size()) closes.clear();
  if (closes.size() < candles.size()) {
    if (closes.size() < candles.first_index()) closes.start_at(candles.first_index());
    // Each close time depends on its candle alone, so those computed before a failing one stay.
    for (std::size_t i = closes.size(); i < candles.size(); ++i) {
      DURU_TRY_ASSIGN(const std::int64_t close, chart_bar_close_time(engine, i));
      closes.push_back(close);
    }
  }
  closes.forget_before(candles.first_index());
  if (index < closes.first_index()) return EngineError("chart bar " + std::to_string(index) + " is no longer kept");
  return closes[static_cast<std::size_t>(index)];
}

const ProgramScan& requested_program_scan(Engine& engine) {
  RequestedState& state = requested_state(engine);
  if (!state.scan) state.scan = scan_program(engine.program);
  return *state.scan;
}

}  // namespace duru

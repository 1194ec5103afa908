// The engine's requested-series state.
#include "requests/requested_state.hpp"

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
  if (index >= engine.candles.size()) return std::int64_t{0};
  std::vector<std::int64_t>& closes = requested_state(engine).chart_close_times;
  // The candle list only grows (a live session appends to it), so the close times already computed stay
  // valid and only the new candles' are added.
  if (closes.size() > engine.candles.size()) closes.clear();
  if (closes.size() < engine.candles.size()) {
    std::vector<std::int64_t> computed;
    computed.reserve(engine.candles.size() - closes.size());
    for (std::size_t i = closes.size(); i < engine.candles.size(); ++i) {
      DURU_TRY_ASSIGN(const std::int64_t close, chart_bar_close_time(engine, i));
      computed.push_back(close);
    }
    closes.insert(closes.end(), computed.begin(), computed.end());
  }
  return closes[static_cast<std::size_t>(index)];
}

const ProgramScan& requested_program_scan(Engine& engine) {
  RequestedState& state = requested_state(engine);
  if (!state.scan) state.scan = scan_program(engine.program);
  return *state.scan;
}

}  // namespace duru

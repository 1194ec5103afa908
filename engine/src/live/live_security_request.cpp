// The per-request rule of live request.security.
#include "live/live_security_request.hpp"

#include <optional>

#include "support/time/timeframe.hpp"

namespace duru {

// Decides whether one dataset key may serve a live request, returning an error for the first
// condition that fails. Symbol and timeframes are judged before the dataset is looked up, so a
// missing dataset is reported only for a request that is otherwise acceptable.
Status check_live_security_request(const ChartBinding& binding, std::string_view chart_timeframe,
                                   const DatasetKey& key) {
  const auto& [symbol, timeframe] = key;
  if (symbol != binding.symbol) return EngineError("live unsupported cross-symbol security request " + symbol);
  const std::optional<Timeframe> chart = parse_timeframe(chart_timeframe);
  if (!chart) return EngineError("live unsupported chart timeframe");
  const std::optional<Timeframe> requested = parse_timeframe(timeframe);
  if (!requested) return EngineError("live unsupported requested timeframe");
  // On a 3600-second chart, a 3600-second request is refused and a 14400-second one passes.
  if (timeframe_seconds(*requested) <= timeframe_seconds(*chart))
    return EngineError("live unsupported lower/equal timeframe security request");
  const RequestedDataset* dataset = find_requested_dataset(binding, symbol, timeframe);
  // Callers rely on success meaning that the dataset exists with at least one bar.
  if (!dataset || dataset->bars.empty())
    return EngineError("live missing exact higher-timeframe dataset " + symbol + " / " + timeframe);
  return {};
}

}  // namespace duru

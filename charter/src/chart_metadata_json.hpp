// The chart and market facts a run used, with where each came from: supplied by the runtime options, or the
// legacy default the engine assumes when nothing was supplied. Each object also says what it does not vouch for.
#pragma once

#include "interpreter/chart_binding.hpp"
#include "support/json_writer.hpp"

namespace duru::charter {

// "duru-effective-chart-metadata-v1": the chart background, if one was bound.
void effective_chart_metadata(JsonWriter& out, const ChartBinding& binding);

// "duru-effective-market-metadata-v1": symbol, tick, contract step, point value, currencies and feeds.
void effective_market_metadata(JsonWriter& out, const ChartBinding& binding);

}  // namespace duru::charter

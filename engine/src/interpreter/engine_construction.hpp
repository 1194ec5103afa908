// Building the engine of one program run from the compiled program and the chart it runs on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interpreter/engine_state.hpp"

namespace duru {

// Drops the request definitions nothing refers to (keeping the whole program beside the pruned one), runs
// the analyses the interpreter consults on every bar, stores the chart metadata among the built-in
// values, starts the trading state at the declaration's initial capital and reads the profiling switches.
// The chart timeframe is `timeframe`, else the one the candle spacing shows. Reports no error; callers then
// install their hooks and call init_chart_constants before the first bar.
std::unique_ptr<Engine> create_engine(Program program, const RunStrategySettings& declaration,
                                      std::vector<Candle> candles, const ChartBinding& chart,
                                      std::optional<std::string> timeframe, EngineServices& services);

// The timeframe text the smallest positive spacing of the candle times shows: "D" for a day, "W" for a week,
// whole minutes as a bare count, other whole seconds with "S" ("30S", "90S"), else the milliseconds; "1"
// (one minute) with fewer than two candles or no positive spacing.
std::string infer_chart_timeframe(const std::vector<Candle>& candles);

}  // namespace duru

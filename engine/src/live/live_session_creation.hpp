// Creating a live session from a script: the live compile and its admission, the warm-up proof, the checks of
// the settings, the chart binding and the warm-up candles, then the engine warmed up over the candles.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "interpreter/candle.hpp"
#include "interpreter/chart_binding.hpp"
#include "live/live_session.hpp"
#include "setup/compile_entry.hpp"
#include "strategy/strategy_declaration.hpp"

namespace duru {

// `properties`, when given, are the deployment's full strategy settings and replace the script's declared ones.
// The first failing step's error is returned and nothing is left behind.
Result<LiveSession> create_live_session(std::string_view source, const CompileOptions& options,
                                        std::optional<StrategyDeclaration> properties, std::string_view timeframe,
                                        std::vector<Candle> warmup, ChartBinding binding);

}  // namespace duru

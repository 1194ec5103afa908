// Admitting an instance's script for live trading: the engine's live check of the script compiled with the
// instance's compile options and live strategy settings. Nothing is cached; every call compiles again.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "live/live_admission.hpp"
#include "support/error.hpp"

namespace duru::trader {

// The script's live requirements (requested timeframes, provable warm-up bars, the exit and market-entry
// flags) or the first refusal: of the compile options, of "source", of the strategy settings, of the engine.
Result<LiveRequirements> admit_live_source(const nlohmann::json& configuration);

// What an instance step needs of the admission.
struct LiveScriptFeatures {
  bool has_exit = false;
  std::vector<std::string> requested_timeframes;
};

Result<LiveScriptFeatures> read_live_script_features(const nlohmann::json& configuration);

}  // namespace duru::trader

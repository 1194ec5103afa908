// Admitting an instance's script for live trading.
#include "scheduler/script_admission.hpp"

#include <nlohmann/json.hpp>

#include "broker/request_fields.hpp"
#include "scheduler/compile_options.hpp"
#include "scheduler/live_properties.hpp"

namespace duru::trader {

// Turns an instance's configuration into what the live check needs: the compile options come first
// because the strategy properties are read with them. The first step to fail returns its error, so
// the check runs only on complete input.
Result<LiveRequirements> admit_live_source(const nlohmann::json& configuration) {
  DURU_TRY_ASSIGN(const CompileOptions options, build_compile_options(configuration));
  DURU_TRY_ASSIGN(const std::string_view source, require_text_field(configuration, "source"));
  DURU_TRY_ASSIGN(const StrategyProperties properties, read_strategy_properties(configuration, options));
  return check_live_program(source, options, properties);
}

// Takes the full admission path, so a refusal there is returned unchanged; the timeframes are
// moved out of the local result.
Result<LiveScriptFeatures> read_live_script_features(const nlohmann::json& configuration) {
  DURU_TRY_ASSIGN(LiveRequirements requirements, admit_live_source(configuration));
  return LiveScriptFeatures{requirements.has_exit, std::move(requirements.requested_timeframes)};
}

}  // namespace duru::trader

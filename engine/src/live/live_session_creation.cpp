// Session creation.
#include "live/live_session_creation.hpp"

#include <string>
#include <utility>

#include "live/live_admission.hpp"
#include "live/live_requested_warmup.hpp"
#include "live/live_warmup.hpp"
#include "setup/strategy_declaration_reader.hpp"
#include "support/time/timeframe.hpp"

namespace duru {

// Builds a live session through a chain of checks ordered by what each one needs. The timeframe is
// normalised and parsed before anything is compiled, the compiled program yields the warm-up
// bound, and the candle count is held against that bound before the settings, binding and
// requested data are checked. Each step returns its error at once, so the engine is started only
// with inputs that passed them all.
Result<LiveSession> create_live_session(std::string_view source, const CompileOptions& options,
                                        std::optional<StrategyDeclaration> properties, std::string_view timeframe,
                                        std::vector<Candle> warmup, ChartBinding binding) {
  const std::string chart_timeframe = normalize_timeframe(timeframe);
  if (!parse_timeframe(chart_timeframe)) return EngineError("live unsupported chart timeframe");
  DURU_TRY_ASSIGN(Program program, compile_live_program(source, options, properties));
  DURU_TRY_ASSIGN(const std::uint64_t required, live_warmup_requirement(program));
  // A count equal to the bound passes: with a requirement of 15, 14 candles are refused and 15 go
  // on.
  if (warmup.size() < required)
    return EngineError("live insufficient warmup: " + std::to_string(warmup.size()) +
                       " observed chart bars, requires at least " + std::to_string(required));
  // Read even when properties were given, so that a declaration the reader refuses fails every session alike.
  DURU_TRY_ASSIGN(StrategyDeclaration declared, read_strategy_declaration(program));
  // Given properties replace the declaration whole and are not merged with it field by field. The
  // compile above also reads them, so it has to run before this move.
  StrategyDeclaration settings = properties ? std::move(*properties) : std::move(declared);
  DURU_TRY(check_live_session_inputs(settings, binding, warmup));
  DURU_TRY(check_requested_warmup(program, RequestedWarmupContext{binding, chart_timeframe, warmup}));
  // Program, settings, candles and binding are given up here, so a check that reads them has to
  // stand above this line.
  return start_live_session(std::move(program), std::move(settings), chart_timeframe, required, std::move(warmup),
                            std::move(binding));
}

}  // namespace duru

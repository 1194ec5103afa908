// The gate a strategy passes before it may trade live, and what it tells the executor it needs.
//
// Only a narrow, provable subset of Duru trades live: order and request forms the exchange side can carry
// out, strategy settings it can honour, and a proven bound on the chart history the script reads. Every check
// is static: the script is compiled and its tree read, never run. A refusal is one error whose message names
// the refused feature and is passed on unchanged; nothing is reported partially.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/compile_entry.hpp"
#include "strategy/strategy_declaration.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// A deployment's effective strategy settings: the script's declaration with the deployment's properties
// applied. When given, they replace the declared settings for the live checks.
using StrategyProperties = StrategyDeclaration;

// What an admitted script needs before it may trade.
struct LiveRequirements {
  // The normalised literal timeframes of its request.security calls, byte-wise ascending, each once.
  std::vector<std::string> requested_timeframes;
  // Confirmed chart bars of history it reads before its values are real.
  std::uint64_t warmup_bars = 0;
  // It calls strategy.exit somewhere, reached or not.
  bool has_exit = false;
  // Some strategy.entry has no limit, or one not provably a finite constant.
  bool has_unproven_entry_limit = false;

  friend bool operator==(const LiveRequirements&, const LiveRequirements&) = default;
};

// compile_script, then the live refusals: library requests of metadata or currency conversion, the
// declaration's literal settings, the feature rules, the checks of a linked program, and the effective
// strategy settings (the properties when given, else the declaration). The first failure is returned.
Result<Program> compile_live_program(std::string_view source, const CompileOptions& options,
                                     const std::optional<StrategyProperties>& properties);

// compile_live_program, then the warm-up bound and the requirement scan.
Result<LiveRequirements> check_live_program(std::string_view source, const CompileOptions& options,
                                            const std::optional<StrategyProperties>& properties);

}  // namespace duru

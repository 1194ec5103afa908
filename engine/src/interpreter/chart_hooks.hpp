// What the interpreter needs from the layers above it before a run: the checks of the chart binding and
// the history capacity plan of the program.
//
// The setup layer implements this interface with the binders' checks and the request planning's history
// plan. Until it installs its hooks an engine uses `unbound_chart_hooks`: both checks pass (they only concern
// bound facts) and nothing is planned, so the engine keeps the default history and refuses every
// max_bars_back call as not preflighted.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "interpreter/candle.hpp"
#include "interpreter/chart_binding.hpp"
#include "interpreter/variable_store.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

class NameTable;

class ChartHooks {
 public:
  virtual ~ChartHooks() = default;

  virtual Status check_chart_binding(const ChartBinding& chart) = 0;
  virtual Status check_account_fx_feed(const ChartBinding& chart, const std::optional<std::string>& account_currency,
                                       std::span<const Candle> candles) = 0;
  // The per-name and default history reservations of the program (names interned into `names`).
  virtual Result<HistoryCapacityPlan> plan_history_capacity(const Program& program, NameTable& names) = 0;
};

ChartHooks& unbound_chart_hooks();

}  // namespace duru

// What the interpreter needs from the layers above it before a run: the checks of the chart binding and
// the history capacity plan of the program.
//
// The setup layer and the request planning implement this interface. Until they install theirs an engine
// uses `unbound_chart_hooks`, which suits a chart with nothing bound: both checks pass (they only concern
// bound facts) and the plan reserves nothing beyond the default.
#pragma once

#include <optional>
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
                                       const std::vector<Candle>& candles) = 0;
  // The per-name and default history reservations of the program (names interned into `names`).
  virtual Result<HistoryCapacityPlan> plan_history_capacity(const Program& program, NameTable& names) = 0;
};

ChartHooks& unbound_chart_hooks();

}  // namespace duru

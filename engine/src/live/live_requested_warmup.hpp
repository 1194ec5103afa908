// Whether each higher-timeframe request that reads history has enough confirmed requested bars behind the
// last warm-up chart bar, checked when a live session is created.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "interpreter/candle.hpp"
#include "interpreter/chart_binding.hpp"
#include "support/error.hpp"
#include "syntax/ast.hpp"

namespace duru {

// What the check reads: the session's binding, its normalised chart timeframe and its warm-up candles,
// oldest first. All borrowed for the call.
struct RequestedWarmupContext {
  const ChartBinding& binding;
  std::string_view chart_timeframe;
  std::span<const Candle> warmup_candles;
};

// At every request.security or security call in `expression` (nested ones included): the dataset must pass
// check_live_security_request, and when the requested expression reads history at offset m, more than m of
// the dataset's bars must close at or before the close of the last warm-up chart bar. Requested bars that
// close later are not yet confirmed and do not count.
Status check_requested_warmup(const Expression& expression, const RequestedWarmupContext& context);

// The same over a statement list, by the live program walk.
Status check_requested_warmup(const std::vector<Statement>& statements, const RequestedWarmupContext& context);

// The same over every declaration argument's value in order, then the statement list: what a session checks.
Status check_requested_warmup(const Program& program, const RequestedWarmupContext& context);

}  // namespace duru

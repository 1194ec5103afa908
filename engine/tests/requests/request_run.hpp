// Test support: a script run over chart candles on a chart binding, with the whole builtin library and the
// qualifier pass's request capture table, as the offline run does it; the values of chosen variables are
// kept after every bar.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interpreter/call_dispatcher.hpp"
#include "interpreter/candle.hpp"
#include "interpreter/chart_binding.hpp"
#include "interpreter/engine_state.hpp"
#include "requests/requested_evaluator.hpp"
#include "requests/requested_series.hpp"

namespace duru::testing {

struct RequestRun {
  std::vector<std::vector<std::string>> rows;  // per bar, per variable: short text ("na" also for NaN)
  std::string error;                           // the compile or first bar error, else empty
  std::unique_ptr<EvaluationServices> services;
  std::unique_ptr<Engine> engine;

  // The values of variable k over the bars, joined with " ".
  std::string column(std::size_t k) const;
};

// Runs `script` (a whole script text) with the chart timeframe `timeframe`.
RequestRun run_request_script(const std::string& script, const std::vector<Candle>& candles,
                              const ChartBinding& binding, const std::string& timeframe,
                              const std::vector<std::string>& vars, const RunStrategySettings& settings = {});

// One requested expression and the column it should give: "not handled", "error: " and the message, or the
// entries' short texts ("na" also for NaN) joined with " ".
struct RequestedCase {
  const char* expression;
  const char* column;
};

// Evaluates each case's expression as a requested column over `context` and `scope`, within a script of
// `header` (the declaration and any names the expressions use) run on no chart bars, and checks the columns.
void expect_requested_columns(const std::string& header, const std::vector<RequestedCase>& cases,
                              const RequestedSeries& context, const RequestedScope& scope = {});

// Daily requested bars of `symbol` from 2024-01-01 UTC with these opens and closes, high one above and low one
// below the larger and smaller of the two, volume 10.
RequestedSeries requested_days(const std::vector<double>& opens, const std::vector<double>& closes,
                               const std::string& symbol = "EX:AAA");

// 48 hourly candles from 2024-01-01 00:00 UTC: candle k opens at k, high k + 0.5, low k - 0.5, closes at k,
// volume 1.
std::vector<Candle> hourly_candles(std::size_t count = 48);

}  // namespace duru::testing

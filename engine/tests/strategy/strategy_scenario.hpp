// Table-driven strategy scenarios: a script run over candles with the whole builtin library and the strategy
// emulator installed, then the run's outcome (error, closed trades, pending orders, script values, trace
// lines) compared with the row's expectations.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "interpreter/candle.hpp"
#include "strategy/strategy_declaration.hpp"
#include "strategy/strategy_state.hpp"

namespace duru::testing {

// A closed trade as a row expects it.
struct ExpectedTrade {
  std::string entry_id;
  std::string exit_id;
  double size = 0;
  double exit_price = 0;
  double profit = 0;
  std::optional<std::string> exit_comment;
};

struct StrategyScenario {
  std::string name;
  std::string script;  // the whole script, version line and strategy declaration included
  std::vector<Candle> candles;
  StrategyDeclaration settings;                // the declaration the emulator runs with
  std::optional<double> mintick, mincontract;  // symbol metadata of the chart
  std::function<void(StrategyState&)> seed;    // the emulator's state before the first bar
  const char* log_entry = nullptr;             // DURU_LOG_ENTRY during the run (unset when null)
  const char* log_exit = nullptr;              // DURU_LOG_EXIT likewise
  bool reuse_closed_trade_loops = true;         // false: every loop over the closed trades runs in full
  std::string timeframe = "D";                  // the chart timeframe

  // Expectations. Empty `error` means the run succeeds; `pending` lists the pending orders after the run as
  // describe_order writes them, separated by "; "; `values` are script globals after the last bar as
  // name=text; `open` the open trades as "id:qty", separated by " ".
  std::string error;
  std::vector<ExpectedTrade> trades;
  bool check_trades = true;  // false: the closed trades are not compared
  std::optional<std::string> pending;
  std::vector<std::string> values;
  std::optional<std::string> open;
  std::optional<std::string> stderr_text;
  std::function<void(const StrategyState&)> check_state;  // further checks of the emulator's state after the run
};

// "Entry L Long Fixed(5.0) seq=1", "Order X Short Default", "Exit X from=L qty=..." and the like.
std::string describe_order(const StrategyOrder& order);

// Daily candles from 2024-01-01, one per (open, high, low, close).
std::vector<Candle> daily_candles(const std::vector<std::array<double, 4>>& prices);
// Daily candles flat at each price.
std::vector<Candle> flat_candles(const std::vector<double>& closes);

// Runs the scenario and reports every expectation that does not hold as a test failure.
void run_strategy_scenario(const StrategyScenario& scenario);

}  // namespace duru::testing

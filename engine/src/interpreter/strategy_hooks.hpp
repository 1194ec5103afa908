// The strategy emulator's steps inside a bar, as the bar driver calls them. The emulator implements this
// interface; scripts that place no orders run with `no_order_strategy_hooks`, which does nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "interpreter/candle.hpp"
#include "support/error.hpp"

namespace duru {

class Engine;
struct Expression;

class StrategyHooks {
 public:
  virtual ~StrategyHooks() = default;

  // Carries out an expression statement that is an order statement (strategy.entry, exit, close ...); none
  // when it is not one, and the statement is evaluated as an expression.
  virtual std::optional<Status> exec_order_statement(Engine&, const Expression&) { return std::nullopt; }
  // The emulator's own bookkeeping at the start of a bar, before the bar's first pass.
  virtual void start_bar(Engine&, const Candle&) {}
  // Fills pending orders against the candle: at the open before the script (`before_script`, no segment) or
  // along one segment of the intrabar path (path point indices).
  virtual Status apply_pending_orders(Engine& engine, const Candle& candle, bool before_script,
                                      std::optional<std::pair<double, double>> segment) = 0;
  // The close pass of the pending orders after a run of the script.
  virtual Status apply_orders_on_close(Engine& engine, const Candle& candle, bool on_close) = 0;
  // True when some pending order waits for the bar's close.
  virtual bool has_on_close_orders(const Engine& engine) const = 0;
  // The daily filled-order limit's forced close at `price`.
  virtual void close_on_max_intraday_orders(Engine& engine, double price) = 0;
  // Position, equity and trade values of the built-in constants at `price` (before each rerun and at the
  // close when recalculation is on).
  virtual void strategy_series_values(Engine& engine, double price) = 0;
  // Closed-trade statistics of the built-in constants; once per bar before the script runs.
  virtual void strategy_trade_statistics(Engine& engine) = 0;
  // One equity sample at the end of the bar, when the engine keeps samples.
  virtual Status commit_bar_equity_stats(Engine& engine, std::int64_t bar_time, double close) = 0;
};

// For scripts without orders: no order ever fills, no statistics change and no samples are kept. Stand-ins
// that play one step derive from it.
class NoOrderStrategyHooks : public StrategyHooks {
 public:
  Status apply_pending_orders(Engine&, const Candle&, bool, std::optional<std::pair<double, double>>) override {
    return {};
  }
  Status apply_orders_on_close(Engine&, const Candle&, bool) override { return {}; }
  bool has_on_close_orders(const Engine&) const override { return false; }
  void close_on_max_intraday_orders(Engine&, double) override {}
  void strategy_series_values(Engine&, double) override {}
  void strategy_trade_statistics(Engine&) override {}
  Status commit_bar_equity_stats(Engine&, std::int64_t, double) override { return {}; }
};

StrategyHooks& no_order_strategy_hooks();

}  // namespace duru

// The strategy steps of a run without orders.
#include "interpreter/strategy_hooks.hpp"

namespace duru {

namespace {

class NoOrderStrategy : public StrategyHooks {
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

}  // namespace

StrategyHooks& no_order_strategy_hooks() {
  static NoOrderStrategy hooks;
  return hooks;
}

}  // namespace duru

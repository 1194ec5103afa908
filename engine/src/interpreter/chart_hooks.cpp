// The checks of a chart with nothing bound.
#include "interpreter/chart_hooks.hpp"

namespace duru {

namespace {

class UnboundChartHooks : public ChartHooks {
 public:
  Status check_chart_binding(const ChartBinding&) override { return {}; }
  Status check_account_fx_feed(const ChartBinding&, const std::optional<std::string>&,
                               std::span<const Candle>) override {
    return {};
  }
  // An empty plan names no variable, so init_chart_constants registers no history names from it.
  Result<HistoryCapacityPlan> plan_history_capacity(const Program&, NameTable&) override {
    return HistoryCapacityPlan{};
  }
};

}  // namespace

// One instance, built at the first call, serves every caller. It holds no state, so engines can
// share it.
ChartHooks& unbound_chart_hooks() {
  static UnboundChartHooks hooks;
  return hooks;
}

}  // namespace duru

// The chart hooks that run the binders' checks and plan the script's history reservations.
#include "setup/chart_binding_hooks.hpp"

#include "requests/history_capacity.hpp"
#include "setup/chart_binders.hpp"
#include "interpreter/chart_lookups.hpp"

namespace duru {
namespace {

// Routes the chart hooks to the free functions that do the work and adds no rule of its own. The
// class holds no state, so one shared object serves every caller.
class BindingChecks : public ChartHooks {
 public:
  // The duru:: prefix is needed: the bare name would find this member first and call itself
  // without end.
  Status check_chart_binding(const ChartBinding& chart) override { return duru::check_chart_binding(chart); }
  Status check_account_fx_feed(const ChartBinding& chart, const std::optional<std::string>& account_currency,
                               std::span<const Candle> candles) override {
    return duru::check_account_fx_feed(chart, account_currency, candles);
  }
  Result<HistoryCapacityPlan> plan_history_capacity(const Program& program, NameTable& names) override {
    return duru::plan_history_capacity(program, names);
  }
};

}  // namespace

ChartHooks& chart_binding_hooks() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static BindingChecks hooks;
  return hooks;
}

}  // namespace duru

// The strategy steps of a run without orders.
#include "interpreter/strategy_hooks.hpp"

namespace duru {

StrategyHooks& no_order_strategy_hooks() {
  static NoOrderStrategyHooks hooks;
  return hooks;
}

}  // namespace duru

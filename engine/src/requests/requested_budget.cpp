// The requested evaluation budget.
#include "requests/requested_budget.hpp"

#include "requests/requested_state.hpp"

namespace duru {

// Keeps one running count in the engine's requested state, reset when a request starts and raised
// by each charge until the budget refuses one.
void start_requested_budget(Engine& engine) { requested_state(engine).values_built = 0; }

Status charge_requested_values(Engine& engine, std::uint64_t values) {
  RequestedState& state = requested_state(engine);
  std::uint64_t& built = state.values_built;
  const std::uint64_t budget = state.value_budget;
  // Comparing with the remainder avoids overflow in the sum.
  if (built > budget || values > budget - built) {
    // Stays past the budget, so later charges fail too.
    built = budget + 1;
    return EngineError("requested evaluation exceeds memory budget");
  }
  built += values;
  return {};
}

}  // namespace duru

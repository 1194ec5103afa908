// The steps the two fill replays share.
#include "ledger/fill_replay_steps.hpp"

#include <nlohmann/json.hpp>

#include "ledger/record_filters.hpp"

namespace duru::trader {

// Stateless helpers that classify a fill by exact text and do the averaging arithmetic, turning
// each decimal failure into one ledger error.
bool is_buy_fill(const nlohmann::json& fill) { return member_text_equals(fill, "side", "buy"); }

bool is_close_action(const nlohmann::json& fill) { return member_text_equals(fill, "action", "close"); }

bool opposite_directions(const Decimal& a, const Decimal& b) {
  const Decimal zero;
  return (a > zero && b < zero) || (a < zero && b > zero);
}

Result<Decimal> replay_figure(Result<Decimal> result) {
  if (!result) return EngineError("instance fill ledger decimal overflow");
  return result;
}

Result<Decimal> entry_average(const Decimal& held, const Decimal& avg_price, const Decimal& quantity,
                              const Decimal& price, const Decimal& divisor) {
  if (held.is_zero() && quantity.is_zero()) return EngineError("instance fill ledger entry fill has zero quantity");
  // Holding 2 at 100 and adding 3 at 110 gives 200 + 330 = 530, and 530 / 5 = 106. An overflow in
  // a cost or their sum fails the step, even where the average itself would fit.
  DURU_TRY_ASSIGN(const Decimal held_cost, replay_figure(held.mul(avg_price)));
  DURU_TRY_ASSIGN(const Decimal added_cost, replay_figure(quantity.mul(price)));
  DURU_TRY_ASSIGN(const Decimal cost, replay_figure(held_cost.add(added_cost)));
  return replay_figure(cost.div(divisor));
}

}  // namespace duru::trader

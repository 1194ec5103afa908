// Replaying an instance's fills into its summary.
#include "ledger/instance_ledger_summary.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"
#include "ledger/fill_replay_steps.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/record_order.hpp"
#include "ledger/records.hpp"

namespace duru::trader {
namespace {

struct SummaryState {
  Decimal position;
  Decimal avg_price;
  Decimal realized;
  Decimal fees;
  Decimal daily;
  std::string entry_id;
};

// One fill into the state; what it adds to the day: its profit (zero for an entry) less its fee.
Result<Decimal> apply_fill(SummaryState& state, const nlohmann::json& fill) {
  // The inventory actually acquired replaces the filled quantity when the broker recorded one.
  const nlohmann::json* inventory = find_member(fill, "inventory_quantity");
  const bool has_inventory = inventory != nullptr && inventory->is_string();
  DURU_TRY_ASSIGN(const Decimal qty, require_decimal_field(fill, has_inventory ? "inventory_quantity" : "quantity"));
  DURU_TRY_ASSIGN(const Decimal price, require_decimal_field(fill, "price"));
  DURU_TRY_ASSIGN(const Decimal fee, require_decimal_field(fill, "fee"));
  const Decimal signed_qty = is_buy_fill(fill) ? qty : qty.negated();
  const Decimal zero;
  const Decimal held = state.position.abs();

  Decimal pnl;
  if (!is_close_action(fill)) {
    if (opposite_directions(signed_qty, state.position)) {
      return EngineError("instance reverse fill arrived before close confirmation");
    }
    DURU_TRY_ASSIGN(const Decimal divisor, replay_figure(held.add(qty)));
    DURU_TRY_ASSIGN(state.avg_price, entry_average(held, state.avg_price, qty, price, divisor));
    const nlohmann::json* entry = find_member(fill, "entry_id");
    state.entry_id = entry != nullptr && entry->is_string() ? entry->get<std::string>() : "";
  } else {
    const bool same_direction =
        (signed_qty > zero && state.position > zero) || (signed_qty < zero && state.position < zero);
    if (state.position.is_zero() || same_direction || qty > held) {
      return EngineError("instance fill ownership ledger inconsistent");
    }
    DURU_TRY_ASSIGN(const Decimal move, replay_figure(price.sub(state.avg_price)));
    DURU_TRY_ASSIGN(pnl, replay_figure(qty.mul(move)));
    if (state.position < zero) pnl = pnl.negated();
  }
  DURU_TRY_ASSIGN(state.position, replay_figure(state.position.add(signed_qty)));
  DURU_TRY_ASSIGN(state.realized, replay_figure(state.realized.add(pnl)));
  DURU_TRY_ASSIGN(state.fees, replay_figure(state.fees.add(fee)));
  return replay_figure(pnl.sub(fee));
}

}  // namespace

Result<nlohmann::json> replay_instance_fills(const std::vector<nlohmann::json>& fills, const nlohmann::json& instance,
                                             const Decimal& mark_price, std::int64_t today) {
  std::vector<nlohmann::json> owned = select_instance_owned_records(fills, instance);
  std::stable_sort(owned.begin(), owned.end(), compare_fills_by_time);

  SummaryState state;
  for (const nlohmann::json& fill : owned) {
    DURU_TRY_ASSIGN(const Decimal day_pnl, apply_fill(state, fill));
    if (fill_timestamp(fill).value_or(0) / kMillisPerDay == today) {
      DURU_TRY_ASSIGN(state.daily, replay_figure(state.daily.add(day_pnl)));
    }
    if (state.position.is_zero()) state.avg_price = Decimal();
  }

  DURU_TRY_ASSIGN(const Decimal budget, require_decimal_field(instance, "budget"));
  DURU_TRY_ASSIGN(const Decimal funded, replay_figure(budget.add(state.realized)));
  DURU_TRY_ASSIGN(const Decimal net, replay_figure(funded.sub(state.fees)));
  DURU_TRY_ASSIGN(const Decimal move, replay_figure(mark_price.sub(state.avg_price)));
  DURU_TRY_ASSIGN(const Decimal open_pnl, replay_figure(state.position.mul(move)));
  DURU_TRY_ASSIGN(const Decimal equity, replay_figure(net.add(open_pnl)));

  return nlohmann::json{{"quantity", state.position.to_string()},   {"avg_price", state.avg_price.to_string()},
                        {"realized_pnl", state.realized.to_string()}, {"fees", state.fees.to_string()},
                        {"daily_pnl", state.daily.to_string()},       {"equity", equity.to_string()},
                        {"entry_id", state.entry_id}};
}

Result<nlohmann::json> summarize_instance_ledger(Ledger& ledger, const nlohmann::json& instance,
                                                 const Decimal& mark_price) {
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> fills, list_instance_owned_candidates(ledger, "fills", instance));
  const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  return replay_instance_fills(fills, instance, mark_price, now_ms / kMillisPerDay);
}

}  // namespace duru::trader

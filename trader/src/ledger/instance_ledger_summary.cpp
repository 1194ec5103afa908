// Replaying an instance's fills into its summary.
#include "ledger/instance_ledger_summary.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"
#include "ledger/fill_replay_checkpoints.hpp"
#include "ledger/fill_replay_steps.hpp"
#include "ledger/ledger.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/record_order.hpp"
#include "ledger/records.hpp"

namespace duru::trader {
namespace {

// One fill into the state; what it adds to the day: its profit (zero for an entry) less its fee.
Result<Decimal> apply_fill(SummaryReplayState& state, const nlohmann::json& fill) {
  // The inventory actually acquired replaces the filled quantity when the broker recorded one.
  const nlohmann::json* inventory = find_member(fill, "inventory_quantity");
  // Only a text value counts as a recorded inventory; a missing, null or numeric member falls back
  // to the filled quantity.
  const bool has_inventory = inventory != nullptr && inventory->is_string();
  DURU_TRY_ASSIGN(const Decimal qty, require_decimal_field(fill, has_inventory ? "inventory_quantity" : "quantity"));
  DURU_TRY_ASSIGN(const Decimal price, require_decimal_field(fill, "price"));
  DURU_TRY_ASSIGN(const Decimal fee, require_decimal_field(fill, "fee"));
  const Decimal signed_qty = is_buy_fill(fill) ? qty : qty.negated();
  const Decimal zero;
  const Decimal held = state.position.abs();

  Decimal pnl;
  // The action alone decides here, whatever the market: a sell without the close action is an
  // entry, and against a long position it is refused.
  if (!is_close_action(fill)) {
    if (opposite_directions(signed_qty, state.position)) {
      return EngineError("instance reverse fill arrived before close confirmation");
    }
    // Both sizes point the same way at this stage, so their sum is the size of the new position.
    DURU_TRY_ASSIGN(const Decimal divisor, replay_figure(held.add(qty)));
    DURU_TRY_ASSIGN(state.avg_price, entry_average(held, state.avg_price, qty, price, divisor));
    const nlohmann::json* entry = find_member(fill, "entry_id");
    // Each entry overwrites the id, with empty text when it has none, so the summary shows that of
    // the latest entry. A close leaves it alone.
    state.entry_id = entry != nullptr && entry->is_string() ? entry->get<std::string>() : "";
  } else {
    const bool same_direction =
        (signed_qty > zero && state.position > zero) || (signed_qty < zero && state.position < zero);
    // A close needs an open position in the other direction and of at least its own size. Nothing
    // is flattened here, so closing 5 against 3 is an error.
    if (state.position.is_zero() || same_direction || qty > held) {
      return EngineError("instance fill ownership ledger inconsistent");
    }
    DURU_TRY_ASSIGN(const Decimal move, replay_figure(price.sub(state.avg_price)));
    DURU_TRY_ASSIGN(pnl, replay_figure(qty.mul(move)));
    // Buying back a short of 2 at 90 after an average of 100 gives a move of -10 and a product of
    // -20; the sign is turned to make it a profit of 20.
    if (state.position < zero) pnl = pnl.negated();
  }
  DURU_TRY_ASSIGN(state.position, replay_figure(state.position.add(signed_qty)));
  // Realized profit is kept before fees, and the fees are summed apart. Only the returned daily
  // amount joins them: an entry with a fee of 1 returns -1.
  DURU_TRY_ASSIGN(state.realized, replay_figure(state.realized.add(pnl)));
  DURU_TRY_ASSIGN(state.fees, replay_figure(state.fees.add(fee)));
  return replay_figure(pnl.sub(fee));
}

// The instance's fills among `fills`, in replay order.
std::vector<nlohmann::json> owned_in_replay_order(const std::vector<nlohmann::json>& fills,
                                                  const nlohmann::json& instance) {
  std::vector<nlohmann::json> owned = select_instance_owned_records(fills, instance);
  std::stable_sort(owned.begin(), owned.end(), compare_fills_by_time);
  return owned;
}

// One fill in replay order: into the state, into `daily` when it is of `today`, and into the newest day's sum.
Status replay_fill(SummaryReplayState& state, Decimal& daily, const nlohmann::json& fill, std::int64_t today) {
  DURU_TRY_ASSIGN(const Decimal day_pnl, apply_fill(state, fill));
  // Whole days since the epoch, by integer division. A fill for which no timestamp is found counts
  // as day 0.
  const std::int64_t day = fill_timestamp(fill).value_or(0) / kMillisPerDay;
  if (day == today) {
    DURU_TRY_ASSIGN(daily, replay_figure(daily.add(day_pnl)));
  }
  // An empty day differs from every number, so the very first fill starts a sum as well.
  if (state.newest_day != day) {
    state.newest_day = day;
    state.newest_day_pnl = Decimal();
  }
  // An overflow here only matters to a replay whose today is this day, which then starts over and meets it.
  if (state.newest_day_pnl) {
    const Result<Decimal> sum = replay_figure(state.newest_day_pnl->add(day_pnl));
    state.newest_day_pnl = sum ? std::optional<Decimal>(*sum) : std::nullopt;
  }
  // This waits until the fill is applied, because the profit of a close needs the old average
  // price. The entry id is kept when the position goes flat.
  if (state.position.is_zero()) state.avg_price = Decimal();
  return {};
}

Result<nlohmann::json> summary_figures(const SummaryReplayState& state, const Decimal& daily,
                                       const nlohmann::json& instance, const Decimal& mark_price) {
  DURU_TRY_ASSIGN(const Decimal budget, require_decimal_field(instance, "budget"));
  // With a budget of 1000, realized 50, fees 5 and 2 held at 100 while the mark is 110, equity is
  // 1000 + 50 - 5 + 20 = 1065. For a short the negative position turns a falling price into a
  // gain, and a flat position adds nothing.
  DURU_TRY_ASSIGN(const Decimal funded, replay_figure(budget.add(state.realized)));
  DURU_TRY_ASSIGN(const Decimal net, replay_figure(funded.sub(state.fees)));
  DURU_TRY_ASSIGN(const Decimal move, replay_figure(mark_price.sub(state.avg_price)));
  DURU_TRY_ASSIGN(const Decimal open_pnl, replay_figure(state.position.mul(move)));
  DURU_TRY_ASSIGN(const Decimal equity, replay_figure(net.add(open_pnl)));

  return nlohmann::json{{"quantity", state.position.to_string()},   {"avg_price", state.avg_price.to_string()},
                        {"realized_pnl", state.realized.to_string()}, {"fees", state.fees.to_string()},
                        {"daily_pnl", daily.to_string()},             {"equity", equity.to_string()},
                        {"entry_id", state.entry_id}};
}

// The checkpoint's replay goes on with the owned fills stored after it (already in replay order) when each
// sorts after its last fill and its newest day's sum is the one `today` needs.
bool continues(const SummaryCheckpoint& checkpoint, const std::vector<nlohmann::json>& owned, std::int64_t today) {
  const SummaryReplayState& state = checkpoint.state;
  // The state holds the sum of its newest day alone, so the daily figure of an earlier day can
  // only come from a full replay.
  if (state.newest_day && today < *state.newest_day) return false;
  // That sum overflowed, so there is no daily figure to start from.
  if (state.newest_day == today && !state.newest_day_pnl) return false;
  return continues_after(checkpoint.mark, owned, compare_fills_by_time);
}

}  // namespace

Result<nlohmann::json> replay_instance_fills(const std::vector<nlohmann::json>& fills, const nlohmann::json& instance,
                                             const Decimal& mark_price, std::int64_t today) {
  const std::vector<nlohmann::json> owned = owned_in_replay_order(fills, instance);
  SummaryReplayState state;
  Decimal daily;
  for (const nlohmann::json& fill : owned) DURU_TRY(replay_fill(state, daily, fill, today));
  return summary_figures(state, daily, instance, mark_price);
}

Result<nlohmann::json> summarize_instance_ledger(Ledger& ledger, const nlohmann::json& instance,
                                                 const Decimal& mark_price, std::int64_t today) {
  const nlohmann::json* id = find_member(instance, "id");
  if (id == nullptr || !id->is_string()) {
    // An id that is not text matches fills by JSON value, which no index serves: the full listing, no checkpoint.
    DURU_TRY_ASSIGN(const std::vector<nlohmann::json> fills,
                    list_instance_owned_candidates(ledger, "fills", instance));
    return replay_instance_fills(fills, instance, mark_price, today);
  }
  const std::string& instance_id = id->get_ref<const std::string&>();

  const auto read_tail = [&](bool from_checkpoint) {
    return read_fill_tail<SummaryCheckpoint>(
        ledger, RecordKey::Instance, instance_id, from_checkpoint,
        [&](FillReplayCheckpoints& checkpoints) { return checkpoints.summary(instance_id); });
  };
  DURU_TRY_ASSIGN(FillTailRead<SummaryCheckpoint> read, read_tail(true));
  std::vector<nlohmann::json> owned = owned_in_replay_order(read.tail.values, instance);
  // The second read carries no checkpoint, so the state below starts empty and the owned list must
  // be built again from the full set of fills.
  if (read.found.checkpoint && !continues(*read.found.checkpoint, owned, today)) {
    DURU_TRY_ASSIGN(read, read_tail(false));
    owned = owned_in_replay_order(read.tail.values, instance);
  }

  const std::optional<SummaryCheckpoint>& checkpoint = read.found.checkpoint;
  // This is a copy, so a replay that fails halfway leaves the stored checkpoint untouched.
  SummaryReplayState state = checkpoint ? checkpoint->state : SummaryReplayState{};
  Decimal daily;
  // Must come before the loop, which changes the newest day and its sum. If today's replayed fills
  // came to 5 and a new one adds -2, the daily figure is 3; when the newest day lies before today
  // it starts at zero. The sum is present here because the check above turns away a checkpoint
  // without it.
  if (checkpoint && state.newest_day == today) daily = *state.newest_day_pnl;
  for (const nlohmann::json& fill : owned) DURU_TRY(replay_fill(state, daily, fill, today));

  const std::optional<FillReplayMark> mark =
      advance_mark(checkpoint ? &checkpoint->mark : nullptr, read.tail.rows, owned);
  // The state does not depend on the mark price or the budget, so it is stored before the figures
  // are worked out and stays useful even if they fail.
  if (mark) ledger.fill_checkpoints().keep_summary(instance_id, SummaryCheckpoint{*mark, state}, read.found.generation);
  return summary_figures(state, daily, instance, mark_price);
}

Result<nlohmann::json> summarize_instance_ledger(Ledger& ledger, const nlohmann::json& instance,
                                                 const Decimal& mark_price) {
  const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  // Today is counted in whole UTC days, by the same division that gives a fill its day, so the two
  // can be compared directly.
  return summarize_instance_ledger(ledger, instance, mark_price, now_ms / kMillisPerDay);
}

}  // namespace duru::trader

// Replaying an owner's fills before an order or a fill is admitted.
#include "ledger/fill_ledger_check.hpp"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "common/decimal_fields.hpp"
#include "ledger/fill_replay_checkpoints.hpp"
#include "ledger/fill_replay_steps.hpp"
#include "ledger/ledger.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/record_order.hpp"
#include "ledger/records.hpp"

namespace duru::trader {
namespace {

// Folds one owner's fills into a signed quantity and an average entry price, and refuses a history
// that contradicts itself. The fills are filtered and sorted first, then go one at a time through
// a single step that changes a running state, so each fill is judged against what the earlier ones
// left. The same step serves a replay over a given list and one that reads the ledger. The latter
// goes on from a stored checkpoint when the new fills sort after it, starts from nothing
// otherwise, and stores a new checkpoint only once every fill has been accepted.
Status apply_fill(InstanceFillPosition& state, const nlohmann::json& fill, std::string_view asset_type,
                  bool has_owner) {
  DURU_TRY_ASSIGN(const std::optional<Decimal> inventory, read_optional_decimal_field(fill, "inventory_quantity"));
  // The filled quantity must be valid even when the acquired inventory replaces it.
  DURU_TRY_ASSIGN(const Decimal filled, require_decimal_field(fill, "quantity"));
  // With a filled quantity of 10 and an acquired inventory of 9.99, the position moves by 9.99.
  const Decimal qty = inventory.value_or(filled);
  DURU_TRY_ASSIGN(const Decimal price, require_decimal_field(fill, "price"));
  const bool buy = is_buy_fill(fill);
  const Decimal signed_qty = buy ? qty : qty.negated();
  const Decimal held = state.quantity.abs();

  // On a spot market a sell can only give back what was bought.
  const bool spot_sell = asset_type == "spot" && member_text_equals(fill, "side", "sell");
  // Whatever is not a close is an entry, so off the spot market a sell without the close action
  // opens a short or adds to one.
  if (!is_close_action(fill) && !spot_sell) {
    if (opposite_directions(state.quantity, signed_qty)) {
      return EngineError("instance fill ledger reverses without closing");
    }
    DURU_TRY_ASSIGN(const Decimal next, replay_figure(state.quantity.add(signed_qty)));
    // Holding 2 at 100 and buying 1 at 130 gives (200 + 130) / 3 = 110. The divisor is the size
    // without its sign, because a short's quantity is negative while the costs are summed from
    // sizes.
    DURU_TRY_ASSIGN(state.avg_price, entry_average(held, state.avg_price, qty, price, next.abs()));
    state.quantity = next;
    return Status();
  }

  const Decimal zero;
  // A close has to move the quantity towards zero: selling into a short or buying into a long
  // would enlarge it. A flat position passes here and is dealt with by the size checks below.
  const bool same_direction =
      (signed_qty > zero && state.quantity > zero) || (signed_qty < zero && state.quantity < zero);
  if (same_direction) return EngineError("instance fill ledger has contradictory close direction");
  const bool within = qty <= held;
  if (has_owner && !within) return EngineError("instance fill ledger closes unowned inventory");
  // Closing 5 against a long of 3 fails for an instance, but leaves an unowned position at 0, not
  // at -2. Closing 2 leaves 1 in both cases, with the average price unchanged.
  if (has_owner || (!state.quantity.is_zero() && within)) {
    DURU_TRY_ASSIGN(state.quantity, replay_figure(state.quantity.add(signed_qty)));
    // Keeps the rule that a flat position has a zero average price.
    if (state.quantity.is_zero()) state.avg_price = Decimal();
  } else {
    // Unattributed fills may close inventory bought outside the system: such a close flattens.
    state = InstanceFillPosition{};
  }
  return Status();
}

// The owner's fills among `fills`, in replay order.
std::vector<nlohmann::json> owned_in_replay_order(const std::vector<nlohmann::json>& fills, std::string_view account_id,
                                                  std::string_view asset_type, std::string_view symbol,
                                                  std::optional<std::string_view> instance_id) {
  std::vector<nlohmann::json> owned = select_owned_fills(fills, account_id, asset_type, symbol, instance_id);
  // The sort is stable, so fills that compare equal stay in the order in which they were listed.
  std::stable_sort(owned.begin(), owned.end(), compare_fills_by_optional_time);
  return owned;
}

}  // namespace

Result<InstanceFillPosition> replay_owned_fills(const std::vector<nlohmann::json>& fills, std::string_view account_id,
                                                std::string_view asset_type, std::string_view symbol,
                                                std::optional<std::string_view> instance_id) {
  const std::vector<nlohmann::json> owned = owned_in_replay_order(fills, account_id, asset_type, symbol, instance_id);
  InstanceFillPosition state;
  for (const nlohmann::json& fill : owned) DURU_TRY(apply_fill(state, fill, asset_type, instance_id.has_value()));
  return state;
}

Result<Result<InstanceFillPosition>> replay_ledger_owned_fills(Ledger& ledger, std::string_view account_id,
                                                               std::string_view asset_type, std::string_view symbol,
                                                               std::optional<std::string_view> instance_id) {
  OwnedFillKey key{std::string(account_id), std::string(asset_type), std::string(symbol), std::nullopt};
  if (instance_id) key.instance_id = std::string(*instance_id);
  const auto owned_of = [&](const std::vector<nlohmann::json>& fills) {
    return owned_in_replay_order(fills, account_id, asset_type, symbol, instance_id);
  };

  const auto read_tail = [&](bool from_checkpoint) {
    return read_fill_tail<OwnedFillCheckpoint>(
        ledger, RecordKey::Account, key.account_id, from_checkpoint,
        [&](FillReplayCheckpoints& checkpoints) { return checkpoints.owned(key); });
  };
  DURU_TRY_ASSIGN(FillTailRead<OwnedFillCheckpoint> read, read_tail(true));
  std::vector<nlohmann::json> owned = owned_of(read.tail.values);
  // If the last replayed fill is of time 200 and a new one is of time 150, the stored state
  // already lacks a fill that belongs before its end. The second read brings every fill and no
  // checkpoint, so the read and the owned list must be replaced together.
  if (read.found.checkpoint && !continues_after(read.found.checkpoint->mark, owned, compare_fills_by_optional_time)) {
    DURU_TRY_ASSIGN(read, read_tail(false));
    owned = owned_of(read.tail.values);
  }

  const std::optional<OwnedFillCheckpoint>& checkpoint = read.found.checkpoint;
  InstanceFillPosition state = checkpoint ? checkpoint->position : InstanceFillPosition{};
  for (const nlohmann::json& fill : owned) {
    Status applied = apply_fill(state, fill, asset_type, instance_id.has_value());
    // The refusal is wrapped as the inner result, which keeps it apart from a failed read.
    // Returning here also leaves the stored checkpoint as it was.
    if (!applied) return Result<InstanceFillPosition>(std::move(applied).error());
  }

  // The rows are those of the whole account, so the mark can move on even when none of the new
  // fills is this owner's, and the next read skips them.
  const std::optional<FillReplayMark> mark =
      advance_mark(checkpoint ? &checkpoint->mark : nullptr, read.tail.rows, owned);
  if (mark) ledger.fill_checkpoints().keep_owned(key, OwnedFillCheckpoint{*mark, state}, read.found.generation);
  return Result<InstanceFillPosition>(state);
}

Result<InstanceFillPosition> check_instance_fill_ledger(Ledger& ledger, std::string_view account_id,
                                                        std::string_view asset_type, std::string_view symbol,
                                                        std::optional<std::string_view> instance_id) {
  // A ledger failure leaves through the macro and a history failure through the return, so the
  // caller sees both as one plain error.
  DURU_TRY_ASSIGN(Result<InstanceFillPosition> replayed,
                  replay_ledger_owned_fills(ledger, account_id, asset_type, symbol, instance_id));
  return replayed;
}

}  // namespace duru::trader

// Paper fills.
#include "broker/paper_fills.hpp"

#include <nlohmann/json.hpp>

#include "broker/broker_records.hpp"
#include "broker/paper_wallet.hpp"
#include "broker/request_fields.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "ledger/accounts.hpp"
#include "ledger/fill_ledger_check.hpp"
#include "ledger/paper_positions.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/records.hpp"

namespace duru::trader {
namespace {

// Turns an offline account's order into one complete fill at a given price and stores the fill,
// position, wallet and order together. The fill ID is derived from the operation ID, so a repeated
// call finds the stored fill, checks that it belongs to this order and returns the stored order
// instead of applying the fill twice. A new fill is first checked against the position and the
// owning instance's inventory, then the new figures are worked out in memory. Nothing is written
// before the insert at the end, so an earlier refusal leaves the ledger unchanged.
nlohmann::json copy_or_null(const nlohmann::json& order, std::string_view key) {
  const nlohmann::json* value = find_member(order, key);
  return value == nullptr ? nlohmann::json(nullptr) : *value;
}

bool text_equals(const nlohmann::json& order, std::string_view key, std::string_view text) {
  const nlohmann::json* value = find_member(order, key);
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == text;
}

// Step 14: whether the fill may act on the position.
Status check_direction(Ledger& ledger, const nlohmann::json& order, const std::string& account_id,
                       const std::string& asset_type, const std::string& symbol, bool closing, bool buy,
                       const Decimal& quantity, const Decimal& held) {
  if (!closing) {
    // An opening order may start from flat or add to its own side. Held 2 with a sell, or held -2
    // with a buy, is refused; held -2 with a sell goes on to -3.
    if (!held.is_zero() && held.is_negative() != !buy) {
      return EngineError("reverse requires closing existing position first");
    }
    return {};
  }
  // A flat position faces neither side, so closing it is refused here.
  const bool faces = buy ? held.is_negative() : held > Decimal();
  if (!faces) return EngineError("close side disagrees with real position");
  if (quantity > held.abs()) return EngineError("close exceeds owned/available position");
  const nlohmann::json* instance = find_member(order, "instance_id");
  if (instance == nullptr || !instance->is_string()) return {};
  DURU_TRY_ASSIGN(const InstanceFillPosition owned,
                  check_instance_fill_ledger(ledger, account_id, asset_type, symbol,
                                             instance->get_ref<const std::string&>()));
  // The account's position can combine several instances. If the account is long 5 while this
  // instance is short 2, a sell of 1 would fit the account but not the instance, so the sides are
  // compared as well as the sizes.
  const bool other_side = !owned.quantity.is_zero() && owned.quantity.is_negative() != held.is_negative();
  if (quantity > owned.quantity.abs() || other_side) return EngineError("paper close exceeds this instance inventory");
  return {};
}

// A stored paper fill is this order's when it names the same operation, account, symbol, side and venue order
// ID (a protection leg's "offline-protection-..." differs from a plain order's "offline-..."); anything else is
// another order's fill under a colliding ID and must not pass for this one's.
Status check_fill_of_order(const nlohmann::json& fill, const nlohmann::json& order, const std::string& operation_id) {
  const auto same_text = [&](std::string_view key) {
    const nlohmann::json* theirs = find_member(fill, key);
    const nlohmann::json* ours = find_member(order, key);
    return theirs != nullptr && ours != nullptr && theirs->is_string() && *theirs == *ours;
  };
  // The venue order IDs are compared with missing read as null, so two records that both lack one
  // still agree. The other fields must be present as text in the stored fill.
  const bool same = member_text_equals(fill, "operation_id", operation_id) && same_text("account_id") &&
                    same_text("symbol") && same_text("side") &&
                    copy_or_null(fill, "order_id") == copy_or_null(order, "exchange_order_id");
  if (!same) return EngineError("stored paper fill belongs to another order");
  return {};
}

}  // namespace

// `order` is both input and output: on success it holds the filled order, or the one stored by an
// earlier call.
Status apply_paper_fill(Ledger& ledger, nlohmann::json& order, const Decimal& price, std::int64_t fill_time_ms) {
  DURU_TRY_ASSIGN(const std::string_view account_view, require_text_field(order, "account_id"));
  DURU_TRY_ASSIGN(const std::string_view symbol_view, require_text_field(order, "symbol"));
  const std::string account_id(account_view);
  const std::string symbol(symbol_view);
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_account(ledger, account_id));
  if (!loaded.account.enabled) return EngineError("account disabled");
  if (loaded.account.environment != "offline") return EngineError("paper fills require an offline account");
  if (fill_time_ms <= 0 || !(price > Decimal())) return EngineError("invalid paper fill price/time");
  DURU_TRY_ASSIGN(const std::string_view operation_view, require_text_field(order, "operation_id"));
  const std::string operation_id(operation_view);
  const std::string fill_id = "offline-fill-" + operation_id;

  DURU_TRY_ASSIGN(const std::optional<nlohmann::json> stored_fill,
                  get_record(ledger, std::string(kFillsKind), fill_id));
  if (stored_fill) {
    // The fill ID is made from the operation ID alone, so only the fill's own figures tell whose it is.
    DURU_TRY(check_fill_of_order(*stored_fill, order, operation_id));
    DURU_TRY_ASSIGN(std::optional<nlohmann::json> stored_order,
                    get_record(ledger, std::string(kOrdersKind), operation_id));
    // If the fill exists but no order is stored under the operation ID, the caller's order is left
    // as it is and the call still succeeds.
    if (stored_order) order = std::move(*stored_order);
    return {};
  }

  const nlohmann::json* asset_member = find_member(order, "asset_type");
  const std::string asset_type =
      asset_member != nullptr && asset_member->is_string() ? asset_member->get<std::string>() : "swap";
  DURU_TRY_ASSIGN(const std::string_view side, require_text_field(order, "side"));
  DURU_TRY_ASSIGN(const Decimal quantity, require_decimal_field(order, "quantity"));
  DURU_TRY_ASSIGN(nlohmann::json position, load_paper_positions(ledger, account_id, asset_type, symbol));
  if (!(quantity > Decimal()) || (side != "buy" && side != "sell")) return EngineError("invalid paper order");
  const bool buy = side == "buy";
  DURU_TRY_ASSIGN(const Decimal held, require_decimal_field(position, "quantity"));
  DURU_TRY_ASSIGN(const Decimal average, require_decimal_field(position, "avg_price"));
  const bool spot = asset_type == "spot";
  // A spot sell is a close whatever its action says, so it goes through the inventory checks and
  // realizes profit or loss.
  const bool closing = text_equals(order, "action", "close") || (spot && !buy);
  DURU_TRY(check_direction(ledger, order, account_id, asset_type, symbol, closing, buy, quantity, held));

  // Buys add to the signed position and sells subtract: held 3 with a sell of 1 becomes 2, held -2
  // with a sell of 1 becomes -3.
  const Decimal signed_quantity = buy ? quantity : quantity.negated();
  DURU_TRY_ASSIGN(const Decimal new_quantity, held.add(signed_quantity));
  DURU_TRY_ASSIGN(const Decimal notional, quantity.mul(price));
  // The fee is charged on the notional: 2 at 100 is 200, which costs 0.08.
  DURU_TRY_ASSIGN(const Decimal fee, notional.mul(*parse_decimal_text("0.0004")));
  Decimal realized;
  if (closing) {
    DURU_TRY_ASSIGN(const Decimal move, price.sub(average));
    DURU_TRY_ASSIGN(const Decimal gross, quantity.mul(move));
    // The sign comes from the position before the fill. Closing 2 of a short with average 100 at
    // 90 gives a move of -10 and a gross of -20, which the -1 turns into a profit of 20. Openings
    // leave `realized` at zero.
    DURU_TRY_ASSIGN(realized, gross.mul(Decimal::from_integer(held > Decimal() ? 1 : -1)));
  }
  // A partial close keeps the old average, since what remains was bought or sold at the same cost.
  nlohmann::json new_average = position.at("avg_price");
  if (new_quantity.is_zero()) {
    new_average = "0";
  } else if (!closing) {
    // The new average is weighted by size: 1 held at 100 plus 3 at 120 costs 460, and over 4 that
    // is 115. Absolute values make shorts work the same way, which holds because check_direction
    // has already ruled out mixed sides. The division cannot meet zero, as that case is handled
    // above.
    DURU_TRY_ASSIGN(const Decimal held_cost, held.abs().mul(average));
    DURU_TRY_ASSIGN(const Decimal fill_cost, quantity.mul(price));
    DURU_TRY_ASSIGN(const Decimal cost, held_cost.add(fill_cost));
    DURU_TRY_ASSIGN(const Decimal mean, cost.div(new_quantity.abs()));
    new_average = mean.to_string();
  }
  DURU_TRY_ASSIGN(const Decimal old_realized, require_decimal_field(position, "realized_pnl"));
  DURU_TRY_ASSIGN(const Decimal old_fees, require_decimal_field(position, "fees"));
  // Profit and fees are running totals kept apart, so the realized figure here is before fees.
  DURU_TRY_ASSIGN(const Decimal total_realized, old_realized.add(realized));
  DURU_TRY_ASSIGN(const Decimal total_fees, old_fees.add(fee));
  position["quantity"] = new_quantity.to_string();
  position["avg_price"] = new_average;
  position["realized_pnl"] = total_realized.to_string();
  position["fees"] = total_fees.to_string();
  position["mark_price"] = price.to_string();

  // "quantity" is the positive size and "inventory_delta" the same size signed by side. The action
  // is the derived one, so a spot sell is recorded as "close" even if the order said "open".
  const nlohmann::json fill = {{"trade_id", fill_id},
                               {"order_id", copy_or_null(order, "exchange_order_id")},
                               {"operation_id", operation_id},
                               {"account_id", account_id},
                               {"symbol", symbol},
                               {"asset_type", asset_type},
                               {"side", side},
                               {"action", closing ? "close" : "open"},
                               {"instance_id", copy_or_null(order, "instance_id")},
                               {"entry_id", copy_or_null(order, "entry_id")},
                               {"quantity", quantity.to_string()},
                               {"inventory_quantity", quantity.to_string()},
                               {"inventory_delta", signed_quantity.to_string()},
                               {"price", price.to_string()},
                               {"fee", fee.to_string()},
                               {"fee_currency", "USDT"},
                               {"realized_pnl", realized.to_string()},
                               {"timestamp", fill_time_ms}};

  DURU_TRY_ASSIGN(nlohmann::json wallet, load_paper_wallet(ledger, account_id));
  DURU_TRY_ASSIGN(const Decimal cash, require_decimal_field(wallet, "available"));
  Decimal change;
  // Spot moves the whole notional: buying 2 at 100 changes cash by -200.08 and selling them by
  // 199.92. Swap moves only profit or loss less the fee, so opening the same size costs 0.08 and
  // sets no margin aside.
  if (spot) {
    DURU_TRY_ASSIGN(change, buy ? notional.negated().sub(fee) : notional.sub(fee));
  } else {
    DURU_TRY_ASSIGN(change, realized.sub(fee));
  }
  DURU_TRY_ASSIGN(const Decimal available, cash.add(change));
  // Spending down to exactly zero is allowed. The test covers closes too, so a loss larger than
  // the remaining cash is refused.
  if (available.is_negative()) return EngineError("insufficient paper balance");
  wallet["available"] = available.to_string();
  wallet["total"] = available.to_string();

  // The caller's order is first changed here, after the balance check, so a refusal above leaves
  // it untouched.
  order["status"] = kOrderFilled;
  order["filled_quantity"] = quantity.to_string();
  order["avg_price"] = price.to_string();
  order["reconciled_at"] = system_wall_clock_ms();
  order["reconciliation_complete"] = true;

  // The market is part of the key, so spot and swap positions in one symbol stay separate records.
  const std::string position_id = account_id + "/" + asset_type + "/" + symbol;
  // Taken after the order is marked filled, so the stored copy carries the final status and
  // figures.
  const nlohmann::json order_copy = order;
  // The fill and the three records go in with one call, so the wallet and position are not updated
  // apart from the fill that explains them. The pointers refer to locals that live until the call
  // returns.
  DURU_TRY_ASSIGN(const bool inserted,
                  insert_records_with_event(ledger, std::string(kFillsKind), fill_id, fill,
                                            {{std::string(kPaperPositionsKind), position_id, &position},
                                             {std::string(kPaperWalletKind), account_id, &wallet},
                                             {std::string(kOrdersKind), operation_id, &order_copy}},
                                            "fill"));
  (void)inserted;  // a fill stored in between leaves this one unwritten, which is the same outcome
  return {};
}

}  // namespace duru::trader

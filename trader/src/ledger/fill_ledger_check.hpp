// The fill ledger check run before an order or a fill is admitted: the inventory that the stored fills give
// one owner on one account, market and symbol, and the certainty that those fills form a consistent history.
//
// The owner is one instance, or nobody: the fills of the account that no instance owns. Unlike the instance
// summary, a spot sell is always a close, and unattributed fills that close more than is known flatten the
// inventory instead of failing (they may close what was bought outside the system).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/decimal.hpp"

namespace duru::trader {

class Ledger;

struct InstanceFillPosition {
  Decimal quantity;   // signed: positive long, negative short
  Decimal avg_price;  // zero whenever the position is flat
};

// Replays the owner's fills on (account, asset type, symbol) in optional-time order. The answer is always
// replay_owned_fills over every fill of the account; it carries on from where the last call for the same owner
// left off (see fill_replay_checkpoints.hpp) and reads only the account's fills stored since.
Result<InstanceFillPosition> check_instance_fill_ledger(Ledger& ledger, std::string_view account_id,
                                                        std::string_view asset_type, std::string_view symbol,
                                                        std::optional<std::string_view> instance_id);

// check_instance_fill_ledger with its two kinds of failure apart: the outer one is the ledger's (a failed read,
// a stored text that does not parse), the inner one is the history's (what replay_owned_fills refuses).
Result<Result<InstanceFillPosition>> replay_ledger_owned_fills(Ledger& ledger, std::string_view account_id,
                                                               std::string_view asset_type, std::string_view symbol,
                                                               std::optional<std::string_view> instance_id);

// The replay over listed fills. Fails with the decimal member messages of "inventory_quantity", "quantity" and
// "price", "instance fill ledger reverses without closing", "instance fill ledger has contradictory close
// direction", "instance fill ledger closes unowned inventory", "instance fill ledger entry fill has zero
// quantity" or "instance fill ledger decimal overflow".
Result<InstanceFillPosition> replay_owned_fills(const std::vector<nlohmann::json>& fills, std::string_view account_id,
                                                std::string_view asset_type, std::string_view symbol,
                                                std::optional<std::string_view> instance_id);

}  // namespace duru::trader

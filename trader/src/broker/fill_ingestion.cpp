// Fill ingestion into the owned fill ledger.
#include "broker/fill_ingestion.hpp"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "broker/broker_records.hpp"
#include "broker/protection_leg_keys.hpp"
#include "broker/request_fields.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"
#include "exchanges/venues/ascii_case.hpp"
#include "ledger/fill_ledger_check.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/record_order.hpp"
#include "ledger/records.hpp"

namespace duru::trader {
namespace {

bool is_external_cancel_only(const nlohmann::json& order) {
  const nlohmann::json* flag = find_member(order, "external_cancel_only");
  return flag != nullptr && flag->is_boolean() && flag->get<bool>();
}

nlohmann::json member_or_null(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = find_member(object, key);
  return value == nullptr ? nlohmann::json(nullptr) : *value;
}

// The stored fill matches the rebuilt one when every rebuilt key holds an equal value there (a key the stored
// record lacks counts as null). The profit keys depend on what the owner held when the fill was first entered,
// so they are not part of the execution's identity.
bool same_execution(const nlohmann::json& stored, const nlohmann::json& rebuilt) {
  for (const auto& [key, value] : rebuilt.items()) {
    if (key == "realized_pnl" || key == "pnl_verified") continue;
    if (member_or_null(stored, key) != value) return false;
  }
  return true;
}

struct RealizedProfit {
  std::optional<Decimal> pnl;  // none when the close cannot be priced
};

// The profit of the fill against what its owner holds: zero for an opening fill; a close that the owner's
// position covers is priced at the position's average entry; an instance may not close more than it owns; a
// manual close beyond the known position is priced at the order's own cost basis, or not at all; an instance's
// close beyond what it owns cannot be priced.
Result<RealizedProfit> realize_profit(const nlohmann::json& order, bool closing, bool buy,
                                      const Decimal& base_quantity, const Decimal& inventory_quantity,
                                      const Decimal& price, const InstanceFillPosition& owned) {
  if (!closing) return RealizedProfit{Decimal()};
  const bool reduces = !owned.quantity.is_zero() && owned.quantity.is_negative() == buy &&
                       inventory_quantity <= owned.quantity.abs();
  std::optional<Decimal> cost_basis;
  if (reduces) {
    cost_basis = owned.avg_price;
  } else {
    const nlohmann::json* instance = find_member(order, "instance_id");
    if (instance != nullptr && instance->is_string()) {
      return EngineError("actual exit consumes more than this instance owns");
    }
    DURU_TRY_ASSIGN(cost_basis, read_optional_decimal_field(order, "cost_basis"));
    if (!cost_basis) return RealizedProfit{std::nullopt};
  }
  DURU_TRY_ASSIGN(const Decimal move, price.sub(*cost_basis));
  DURU_TRY_ASSIGN(const Decimal pnl, base_quantity.mul(move));
  return RealizedProfit{buy ? pnl.negated() : pnl};
}

}  // namespace

Status ingest_exchange_fills(Ledger& ledger, const nlohmann::json& order, const std::string& exchange,
                             const InstrumentRules& rules, ExchangeFill fill) {
  if (is_external_cancel_only(order)) {
    return EngineError("external cancellation executions cannot enter the owned ledger");
  }
  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(order, "account_id"));
  DURU_TRY_ASSIGN(const std::string_view symbol, require_text_field(order, "symbol"));
  DURU_TRY_ASSIGN(const Market market, read_market_field(order));
  DURU_TRY_ASSIGN(const std::string_view operation_id, require_text_field(order, "operation_id"));
  const std::string_view market_text = market_word(market);

  DURU_TRY_ASSIGN(const Decimal base_quantity, fill.quantity.mul(rules.contract_size));
  const bool fee_in_base = equals_ignoring_ascii_case(fill.fee_currency, rules.base_currency);
  if (!fee_in_base && !equals_ignoring_ascii_case(fill.fee_currency, "USDT")) {
    return EngineError("fee currency cannot be converted at actual fill price");
  }
  // One venue reports a charged fee as a negative amount; the ledger keeps charged fees positive.
  const Decimal charged_fee = exchange == "okx" ? fill.fee.negated() : fill.fee;
  const Decimal base_fee = fee_in_base ? charged_fee : Decimal();
  Decimal quote_fee = charged_fee;
  if (!base_fee.is_zero()) {
    DURU_TRY_ASSIGN(quote_fee, base_fee.mul(fill.price));
  }
  const bool buy = fill.side == OrderSide::Buy;
  Decimal inventory_quantity = base_quantity;
  if (market == Market::Spot) {
    DURU_TRY_ASSIGN(inventory_quantity, buy ? base_quantity.sub(base_fee) : base_quantity.add(base_fee));
  }
  if (!(inventory_quantity > Decimal())) return EngineError("base fee exceeds actual acquired inventory");
  const Decimal inventory_delta = buy ? inventory_quantity : inventory_quantity.negated();

  const std::string id = exchange + "/" + std::string(account_id) + "/" + std::string(market_text) + "/" +
                         std::string(symbol) + "/" + fill.trade_id;
  const bool closing = member_text_equals(order, "action", "close") || (market == Market::Spot && !buy);

  nlohmann::json record = nlohmann::json::object();
  record["trade_id"] = id;
  record["exchange_trade_id"] = fill.trade_id;
  record["order_id"] = fill.order_id;
  record["operation_id"] = operation_id;
  record["account_id"] = account_id;
  record["symbol"] = symbol;
  record["asset_type"] = market_text;
  record["side"] = buy ? "buy" : "sell";
  record["action"] = closing ? "close" : "open";
  record["instance_id"] = member_or_null(order, "instance_id");
  record["entry_id"] = member_or_null(order, "entry_id");
  record["quantity"] = base_quantity.to_string();
  record["inventory_quantity"] = inventory_quantity.to_string();
  record["inventory_delta"] = inventory_delta.to_string();
  record["base_fee_quantity"] = base_fee.to_string();
  record["price"] = fill.price.to_string();
  record["fee"] = quote_fee.to_string();
  record["fee_currency"] = "USDT";
  record["source_fee"] = fill.fee.to_string();
  record["source_fee_currency"] = fill.fee_currency;
  record["timestamp"] = fill.timestamp;

  const std::string fills_kind(kFillsKind);
  DURU_TRY_ASSIGN(const std::optional<nlohmann::json> stored, get_record(ledger, fills_kind, id));
  if (stored) {
    if (same_execution(*stored, record)) return {};
    return EngineError("exchange fill identity reused with different content");
  }

  const nlohmann::json* instance = find_member(order, "instance_id");
  std::optional<std::string_view> owner;
  if (instance != nullptr && instance->is_string()) owner = instance->get_ref<const std::string&>();
  // The execution happened whatever its owner's history says: a history the replay refuses, or a close beyond
  // what the owner holds, leaves the fill unpriced, never unrecorded. What the owner may do next is for the
  // checks that replay its fills before it acts.
  DURU_TRY_ASSIGN(const Result<InstanceFillPosition> owned,
                  replay_ledger_owned_fills(ledger, account_id, market_text, symbol, owner));
  record["realized_pnl"] = nullptr;
  record["pnl_verified"] = false;
  if (owned) {
    const Result<RealizedProfit> profit =
        realize_profit(order, closing, buy, base_quantity, inventory_quantity, fill.price, *owned);
    if (profit && profit->pnl) {
      record["realized_pnl"] = profit->pnl->to_string();
      record["pnl_verified"] = true;
    }
  }

  // A record stored under the id since the look-up is the same execution entered by someone else first.
  DURU_TRY(insert_records_with_event(ledger, fills_kind, id, record, {}, "fill"));
  return {};
}

Result<std::vector<nlohmann::json>> list_order_fills(Ledger& ledger, const nlohmann::json& order) {
  if (is_external_cancel_only(order)) return std::vector<nlohmann::json>();
  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(order, "account_id"));
  DURU_TRY_ASSIGN(const std::string_view operation_id, require_text_field(order, "operation_id"));
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> fills, list_records_by_key(ledger, std::string(kFillsKind),
                                                                              RecordKey::Operation,
                                                                              std::string(operation_id)));
  std::vector<nlohmann::json> own = select_operation_fills(fills, account_id, operation_id);
  std::stable_sort(own.begin(), own.end(), compare_fills_by_optional_time);
  return own;
}

Result<nlohmann::json> build_order_record(const nlohmann::json& protection, std::string_view leg) {
  DURU_TRY_ASSIGN(const std::string_view operation_id, require_text_field(protection, "operation_id"));
  nlohmann::json order = protection;
  const bool limit = leg == kTakeProfitLeg && member_text_equals(protection, "take_profit_order_type", "limit");
  order["operation_id"] = std::string(operation_id) + ":" + std::string(leg);
  order["exchange_order_id"] = member_or_null(protection, leg_key(leg, "order_id"));
  order["client_order_id"] = member_or_null(protection, leg_key(leg, "client_order_id"));
  order["order_type"] = limit ? "limit" : "market";
  order["price"] = limit ? member_or_null(protection, "take_profit_price") : nlohmann::json(nullptr);
  order["status"] = member_or_null(protection, leg_key(leg, "status"));
  order["protection_operation_id"] = member_or_null(protection, "operation_id");
  return order;
}

}  // namespace duru::trader

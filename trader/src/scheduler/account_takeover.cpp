// The take-over check of an instance's symbol and the ownership check of a stored instance.
#include "scheduler/account_takeover.hpp"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "broker/account_snapshot.hpp"
#include "broker/canonical_symbol.hpp"
#include "broker/instrument_rules_document.hpp"
#include "broker/request_fields.hpp"
#include "broker/validation_lookups.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"
#include "ledger/enabled_account.hpp"
#include "ledger/instance_ledger_summary.hpp"
#include "ledger/paper_positions.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/record_values.hpp"
#include "ledger/records.hpp"
#include "scheduler/instance_record.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;

// The member when it is an array; none otherwise (missing included).
const json* array_member(const json& object, const char* key) {
  const json* member = find_member(object, key);
  return member != nullptr && member->is_array() ? member : nullptr;
}

// The member's text, or none when it is missing or not text.
std::optional<std::string> text_member(const json& object, const char* key) {
  const json* member = find_member(object, key);
  return member != nullptr && member->is_string() ? std::optional(member->get<std::string>()) : std::nullopt;
}

std::string text_or_empty(const json& object, const char* key) { return text_member(object, key).value_or(""); }

// The id names something only when it is not empty.
bool names_order(const json& record, const char* key, std::string_view exchange_order_id) {
  return !exchange_order_id.empty() && member_text_equals(record, key, exchange_order_id);
}

bool is_snapshot_verified(const json& snapshot) {
  const json* errors = array_member(snapshot, "errors");
  return errors != nullptr && errors->empty();
}

// What a start refused over inventory the instance does not hold should do about it.
constexpr std::string_view kNotOwnedHint =
    "; the account already holds a position on this symbol that the instance did not open; stop this instance, "
    "then close the position or pick another symbol";

// The refusal, with the hint when the instance holds nothing: all the account holds is then someone else's.
EngineError inventory_refusal(std::string_view message, const Decimal& owned) {
  std::string text(message);
  if (owned.is_zero()) text += kNotOwnedHint;
  return EngineError(std::move(text));
}

// The paper position must be the instance's inventory, and the account's rows of the symbol together must
// hold no more than it either way.
Status check_offline_inventory(Ledger& ledger, const std::string& account_id, std::string_view market,
                               const std::string& symbol, const json& snapshot, const Decimal& owned) {
  DURU_TRY_ASSIGN(const json paper, load_paper_positions(ledger, account_id, std::string(market), symbol));
  DURU_TRY_ASSIGN(const Decimal paper_quantity, require_decimal_field(paper, "quantity"));
  if (paper_quantity != owned) return inventory_refusal("external offline position change detected", owned);
  const json* rows = array_member(snapshot, "positions");
  if (rows == nullptr) return EngineError("offline positions unavailable");
  Decimal gross;
  for (const json& row : *rows) {
    DURU_TRY_ASSIGN(const Decimal magnitude, read_position_magnitude(row));
    DURU_TRY_ASSIGN(gross, gross.add(magnitude));
  }
  if (gross != owned.abs()) {
    return inventory_refusal("external opposing offline positions are not instance inventory", owned);
  }
  return {};
}

// The rows of the symbol, net and gross, must be exactly the instance's inventory: a long instance tolerates
// neither a short row nor an external long.
Status check_swap_inventory(const json& snapshot, std::string_view symbol, const Decimal& owned) {
  const json* rows = array_member(snapshot, "positions");
  if (rows == nullptr) return EngineError("position response missing");
  Decimal gross;
  Decimal net;
  for (const json& row : *rows) {
    DURU_TRY_ASSIGN(const std::string row_symbol, normalize_symbol(text_or_empty(row, "symbol")));
    if (row_symbol != symbol) continue;
    DURU_TRY_ASSIGN(const Decimal size, require_decimal_field(row, "size"));
    const std::string side = text_or_empty(row, "side");
    const bool short_side = is_sell_or_short(std::string_view(side));
    DURU_TRY_ASSIGN(gross, gross.add(size.abs()));
    DURU_TRY_ASSIGN(net, net.add(short_side ? size.abs().negated() : size.abs()));
  }
  if (net != owned || gross != owned.abs()) {
    return inventory_refusal("external/opposing position change detected; no external position is adopted", owned);
  }
  return {};
}

// The base currency's balance must be the external inventory noted at the first activation plus the
// instance's own; without a noted inventory there is nothing to compare against.
Status check_spot_inventory(const BrokerContext& broker, const json& instance, const std::string& account_id,
                            const std::string& symbol, const json& snapshot, const Decimal& owned) {
  DURU_TRY_ASSIGN(const Market market, read_market_field(instance));
  DURU_TRY_ASSIGN(const json rules, load_instrument_rules(broker, account_id, symbol, market_asset_type(market)));
  const std::string base_currency = text_or_empty(rules, "base_currency");
  if (base_currency.empty()) return EngineError("base_currency is required");

  Decimal balance;
  const json* balances = find_member(snapshot, "balances");
  const json* spot = balances != nullptr ? array_member(*balances, "spot") : nullptr;
  const json* row = spot != nullptr ? find_base_balance(*spot, rules) : nullptr;
  if (row != nullptr) {
    DURU_TRY_ASSIGN(balance, require_decimal_field(*row, "total"));
  }
  Decimal external;
  if (const std::optional<std::string> noted = text_member(instance, "external_spot_inventory")) {
    DURU_TRY_ASSIGN(external, parse_decimal_text(*noted));
  } else {
    DURU_TRY_ASSIGN(external, balance.sub(owned));
  }
  DURU_TRY_ASSIGN(const Decimal expected, external.add(owned));
  if (balance != expected) return EngineError("external spot inventory change detected");
  return {};
}

// The instance's own records of `kind` that may name the venue order `id` under one of `keys`: found by the id,
// so a check costs what the venue lists, not what the instance ever placed.
Result<Records> owned_records_naming(Ledger& ledger, const json& instance, const std::string& kind,
                                     const std::vector<RecordKey>& keys, const std::string& id) {
  DURU_TRY_ASSIGN(const Records candidates, list_records_by_any_key(ledger, kind, keys, id));
  return select_instance_owned_records(candidates, instance);
}

// An open order is the instance's when one of its orders was given that id by the exchange, or one of its
// protections placed a leg under it.
Result<bool> is_owned_open_order(Ledger& ledger, const json& instance, const std::string& id) {
  if (id.empty()) return false;
  DURU_TRY_ASSIGN(const Records orders,
                  owned_records_naming(ledger, instance, "orders", {RecordKey::ExchangeOrder}, id));
  for (const json& order : orders) {
    if (names_order(order, "exchange_order_id", id)) return true;
  }
  DURU_TRY_ASSIGN(const Records protections,
                  owned_records_naming(ledger, instance, "protections",
                                       {RecordKey::TakeProfitOrderId, RecordKey::StopLossOrderId}, id));
  for (const json& protection : protections) {
    if (names_order(protection, "take_profit_order_id", id) || names_order(protection, "stop_loss_order_id", id)) {
      return true;
    }
  }
  return false;
}

Status check_open_orders(Ledger& ledger, const json& instance, const json& snapshot) {
  const json* open = array_member(snapshot, "orders");
  if (open == nullptr) return EngineError("open orders response missing");
  for (const json& order : *open) {
    const std::string id =
        text_member(order, "order_id").value_or(text_or_empty(order, "exchange_order_id"));
    DURU_TRY_ASSIGN(const bool owned, is_owned_open_order(ledger, instance, id));
    if (!owned) return EngineError("external open order exists; cannot take over this symbol");
  }
  return {};
}

Status check_protective_orders(Ledger& ledger, const json& instance, const json& snapshot) {
  const json* protective = array_member(snapshot, "protective_orders");
  if (protective == nullptr) return EngineError("protection response missing");
  for (const json& order : *protective) {
    const std::string id = text_or_empty(order, "order_id");
    Records protections;
    if (!id.empty()) {
      DURU_TRY_ASSIGN(protections, owned_records_naming(ledger, instance, "protections",
                                                        {RecordKey::OrderId, RecordKey::TakeProfitOrderId,
                                                         RecordKey::StopLossOrderId},
                                                        id));
    }
    if (!references_exchange_order(protections, id)) {
      return EngineError("external protective order exists; cannot take over this symbol");
    }
  }
  return {};
}

}  // namespace

bool references_exchange_order(const std::vector<json>& records, std::string_view exchange_order_id) {
  for (const json& record : records) {
    if (names_order(record, "order_id", exchange_order_id) ||
        names_order(record, "take_profit_order_id", exchange_order_id) ||
        names_order(record, "stop_loss_order_id", exchange_order_id)) {
      return true;
    }
  }
  return false;
}

Status check_account_takeover(const BrokerContext& broker, const json& instance, const json& owned_summary) {
  DURU_TRY_ASSIGN(const std::string_view account_text, require_text_field(instance, "account_id"));
  DURU_TRY_ASSIGN(const std::string_view symbol_text, require_text_field(instance, "symbol"));
  const std::string account_id(account_text);
  const std::string symbol(symbol_text);
  const std::string_view market = instance_market(instance);
  DURU_TRY_ASSIGN(const json snapshot, build_account_snapshot(broker, account_id, symbol, std::string(market)));
  if (!is_snapshot_verified(snapshot)) return EngineError("account state cannot be verified");
  DURU_TRY_ASSIGN(const Decimal owned, require_decimal_field(owned_summary, "quantity"));
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(broker.ledger, account_id));

  if (loaded.account.environment == "offline") {
    DURU_TRY(check_offline_inventory(broker.ledger, account_id, market, symbol, snapshot, owned));
  } else if (market == "swap") {
    DURU_TRY(check_swap_inventory(snapshot, symbol, owned));
  } else {
    DURU_TRY(check_spot_inventory(broker, instance, account_id, symbol, snapshot, owned));
  }

  DURU_TRY(require_text_field(instance, "id"));
  DURU_TRY(check_open_orders(broker.ledger, instance, snapshot));
  return check_protective_orders(broker.ledger, instance, snapshot);
}

Status verify_instance_ownership(const BrokerContext& broker, std::string_view instance_id) {
  DURU_TRY_ASSIGN(const std::optional<json> stored, get_record(broker.ledger, "instances", std::string(instance_id)));
  if (!stored) return EngineError("instance missing");
  const json& instance = *stored;
  DURU_TRY_ASSIGN(const Decimal mark, fetch_instance_ticker(broker, instance));
  DURU_TRY_ASSIGN(const json summary, summarize_instance_ledger(broker.ledger, instance, mark));
  return check_account_takeover(broker, instance, summary);
}

}  // namespace duru::trader

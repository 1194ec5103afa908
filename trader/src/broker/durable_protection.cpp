// Protection placement.
#include "broker/durable_protection.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "broker/account_transport.hpp"
#include "broker/broker_records.hpp"
#include "broker/canonical_symbol.hpp"
#include "broker/client_order_id.hpp"
#include "broker/order_validation.hpp"
#include "broker/protection_leg_keys.hpp"
#include "broker/protection_settlement.hpp"
#include "broker/request_fields.hpp"
#include "broker/send_window.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"
#include "exchanges/market_data/ticker_price.hpp"
#include "exchanges/orders/protection_legs.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "ledger/enabled_account.hpp"
#include "ledger/ledger.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/record_index.hpp"
#include "ledger/records.hpp"

namespace duru::trader {
namespace {

constexpr std::string_view kOutcomeUncertain =
    "protection outcome uncertain; query both durable leg IDs before any replacement";

// Credentials, routing and client order IDs are always the server's; a request may not even name them.
constexpr std::array<std::string_view, 10> kServerControlledKeys = {
    "api_key",    "secret_key",  "passphrase", "exchange", "headers", "broker_tag",
    "testnet",    "environment", "take_profit_client_order_id", "stop_loss_client_order_id"};

nlohmann::json member_or_null(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = find_member(object, key);
  return value == nullptr ? nlohmann::json(nullptr) : *value;
}

Status check_tick(const std::optional<Decimal>& price, const Decimal& tick) {
  if (!price) return {};
  if (!(*price > Decimal())) return EngineError("protection price violates instrument tick");
  DURU_TRY_ASSIGN(const Decimal remainder, price->rem(tick));
  if (!remainder.is_zero()) return EngineError("protection price violates instrument tick");
  return {};
}

// A closing sell protects a long: its take-profit rests above the price and its stop-loss below; a closing
// buy the other way round. A trigger already crossed would fire at once.
Status check_trigger_sides(bool sell, const std::optional<Decimal>& take_profit,
                           const std::optional<Decimal>& stop_loss, const Decimal& current) {
  if (take_profit && !(sell ? *take_profit > current : *take_profit < current)) {
    return EngineError("take profit is already triggered or on wrong side of current price");
  }
  if (stop_loss && !(sell ? *stop_loss < current : *stop_loss > current)) {
    return EngineError("stop loss is already triggered or on wrong side of current price");
  }
  return {};
}

// `own_operation_id` is the protection being carried on, which does not stand in its own way.
Status check_no_unsettled_protection(Ledger& ledger, std::string_view account_id, std::string_view symbol,
                                     std::string_view market, std::string_view own_operation_id) {
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> protections,
                  list_unsettled_records(ledger, std::string(kProtectionsKind)));
  for (const nlohmann::json& other : protections) {
    if (member_text_equals(other, "account_id", account_id) && member_text_equals(other, "symbol", symbol) &&
        member_text_equals(other, "asset_type", market) && !member_text_equals(other, "status", kOrderCancelled) &&
        !member_text_equals(other, "operation_id", own_operation_id)) {
      return EngineError("existing protection must be reconciled/cancelled before replacement");
    }
  }
  return {};
}

// The status the legs' outcomes give: "active" only once every leg asked for is at the venue; "cancelled"
// (and complete) when none is there nor may be; "unknown" while a leg's outcome is open or a leg is missing
// beside one at the venue, so that a protection missing its stop-loss never reads as in place.
void derive_placement_status(nlohmann::json& record) {
  bool at_venue = false;
  bool missing = false;
  bool uncertain = false;
  for (const std::string_view leg : kProtectionLegs) {
    if (!protection_leg_exists(record, leg)) continue;
    if (leg_is_at_venue(record, leg)) {
      at_venue = true;
    } else if (is_missing_leg(record, leg)) {
      missing = true;
    } else {
      uncertain = true;
    }
  }
  if (!missing && !uncertain) {
    record["status"] = kProtectionActive;
  } else if (!at_venue && !uncertain) {
    record["status"] = kOrderCancelled;
    record["reconciliation_complete"] = true;
  } else {
    record["status"] = kOrderUnknown;
  }
  note_legs_not_at_venue(record);
}

// What a failed set_tpsl leaves of the legs it was sent: each as its outcome says. A refused or unsent leg
// is final ("rejected", with the failing leg's own error); a placed leg keeps its ID; a leg whose outcome is
// unknown, or an error that names no legs at all, leaves the outcome for reconciliation.
void record_failed_placement(nlohmann::json& record, const EngineError& error,
                             const std::vector<std::string_view>& legs) {
  const std::optional<ProtectionLegOutcomes> outcomes = find_protection_legs(error);
  if (!outcomes) {
    record["error"] = kOutcomeUncertain;
    return;
  }
  bool uncertain = false;
  for (const std::string_view leg : legs) {
    const std::optional<ProtectionLegOutcome>& outcome =
        leg == kTakeProfitLeg ? outcomes->take_profit : outcomes->stop_loss;
    if (!outcome || outcome->kind == ProtectionLegOutcome::Kind::Unknown) {
      uncertain = true;
    } else if (outcome->kind == ProtectionLegOutcome::Kind::Placed) {
      record[leg_key(leg, "order_id")] = outcome->order_id;
    } else {
      record[leg_key(leg, "status")] = kOrderRejected;
      record["error"] = protection_leg_error(error).to_string();
    }
  }
  if (uncertain) record["error"] = kOutcomeUncertain;
}

// The request fields that belong to one leg ("<leg>_<suffix>"; the stop-loss has no order type). A request
// that leaves a leg out carries none of them: a take-profit order type without its price is refused before
// anything is sent, so a retry placing the stop-loss alone would never reach the venue.
constexpr std::array<std::string_view, 3> kLegRequestFields = {"price", "client_order_id", "order_type"};

// Sends the stored record's `legs` to the venue once and notes the answer in the record; the record's other
// leg, if any, is left as it stands.
Status send_protection(const BrokerContext& context, const LoadedAccount& loaded, nlohmann::json& record,
                       const std::vector<std::string_view>& legs) {
  nlohmann::json wire = record;
  wire["exchange"] = loaded.account.exchange;
  wire["testnet"] = loaded.account.environment == "demo";
  wire["quantity_unit"] = "base";
  for (const std::string_view leg : kProtectionLegs) {
    if (std::find(legs.begin(), legs.end(), leg) != legs.end()) continue;
    for (const std::string_view field : kLegRequestFields) wire.erase(leg_key(leg, field));
  }
  DURU_TRY_ASSIGN(const std::unique_ptr<ExchangeAdapter> adapter, open_loaded_account_transport(context, loaded));
  const nlohmann::json* deadline = find_member(record, kSendDeadlineKey);
  if (deadline != nullptr && deadline->is_number_integer()) adapter->sign_writes_by(deadline->get<std::int64_t>());
  DURU_TRY_ASSIGN(const SetTpSlRequest request, set_tpsl_request_from_json(std::move(wire)));
  const Result<SetTpSlResult> answer = adapter->set_tpsl(request);
  if (!answer) {
    record_failed_placement(record, answer.error(), legs);
  } else {
    for (const std::string_view leg : legs) {
      const std::optional<std::string>& id =
          leg == kTakeProfitLeg ? answer->take_profit_order_id : answer->stop_loss_order_id;
      record[leg_key(leg, "order_id")] = id ? nlohmann::json(*id) : nlohmann::json(nullptr);
    }
  }
  derive_placement_status(record);
  return {};
}

// The stored protection a replay of its own request meets. One whose legs are all at the venue, or that has
// settled for good, is returned as it is. Otherwise the legs not yet proven either way are first looked up
// (a failed lookup leaves the record "unknown" with its error, as reconciliation stores it), so that a leg the
// venue does not hold can be sent again; true when the retry is to do so.
Result<bool> settle_for_replay(const BrokerContext& context, nlohmann::json& record) {
  if (member_text_equals(record, "status", kProtectionActive)) return false;
  if (member_or_null(record, "cancellation_requested") == true) return false;
  bool unproven = false;
  for (const std::string_view leg : kProtectionLegs) {
    if (protection_leg_exists(record, leg) && !leg_is_at_venue(record, leg) && !is_missing_leg(record, leg)) {
      unproven = true;
    }
  }
  if (unproven) {
    const Result<std::vector<nlohmann::json>> settled = reconcile_protection(context, record);
    if (!settled) return false;
  }
  return may_place_missing_legs(record);
}

// Sends the missing legs of a stored protection again. Their fresh start is stored first, "unknown" under a
// new signing deadline: a kill during the send leaves them to reconciliation, never to another send before
// the venue has proven them absent again.
Result<nlohmann::json> carry_on_placement(const BrokerContext& context, const LoadedAccount& loaded,
                                          nlohmann::json record) {
  std::vector<std::string_view> legs;
  for (const std::string_view leg : kProtectionLegs) {
    if (!is_missing_leg(record, leg)) continue;
    legs.push_back(leg);
    for (const std::string_view suffix : {"status", "error", "not_placed_evidence"}) record.erase(leg_key(leg, suffix));
  }
  record.erase("error");
  // A protection that had settled may have been marked as read to the end by its instance's feedback; open
  // again, it has news to give, and a mark left on it would hide its legs' fills from the instance for good.
  record.erase("feedback_delivered");
  record["status"] = kOrderUnknown;
  record["reconciliation_complete"] = false;
  record[kSendDeadlineKey] = broker_now_ms(context) + kSendWindowMs;
  note_legs_not_at_venue(record);
  DURU_TRY_ASSIGN(const std::string_view operation_id, require_text_field(record, "operation_id"));
  const std::string id(operation_id);
  DURU_TRY(put_record(context.ledger, std::string(kProtectionsKind), id, record));
  DURU_TRY(context.ledger.fault_point("protections.before-send"));
  DURU_TRY(send_protection(context, loaded, record, legs));
  DURU_TRY(put_record(context.ledger, std::string(kProtectionsKind), id, record));
  DURU_TRY(append_event(context.ledger, "protection", record));
  return record;
}

}  // namespace

std::optional<std::string_view> protection_closing_side(std::string_view side) {
  if (side == "buy" || side == "short") return "buy";
  if (side == "sell" || side == "long") return "sell";
  return std::nullopt;
}

Result<nlohmann::json> place_protection(const BrokerContext& context, const nlohmann::json& request) {
  Ledger& ledger = context.ledger;
  DURU_TRY_ASSIGN(const std::string_view account_view, require_text_field(request, "account_id"));
  const std::string account_id(account_view);
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(ledger, account_id));
  DURU_TRY_ASSIGN(const std::string_view operation_view, require_text_field(request, "operation_id"));
  const std::string operation_id(operation_view);
  if (operation_id.size() > 100) return EngineError("operation ID too long");
  const std::string request_hash = hash_request_body(request);

  DURU_TRY_ASSIGN(const std::optional<nlohmann::json> stored,
                  get_record(ledger, std::string(kProtectionsKind), operation_id));
  // A replay of the same request returns the stored protection, unless a leg it asked for is proven absent
  // from the venue: then the replay carries the placement on, sending those legs (and only those) again under
  // their own client order IDs, after the same checks as the first request.
  std::optional<nlohmann::json> carried;
  if (stored) {
    if (!member_text_equals(*stored, "request_hash", request_hash)) {
      return EngineError("protection operation ID reused for different configuration");
    }
    nlohmann::json replayed = *stored;
    if (loaded.account.environment == "offline") return replayed;
    DURU_TRY_ASSIGN(const bool carry_on, settle_for_replay(context, replayed));
    if (!carry_on) return replayed;
    carried = std::move(replayed);
  }
  for (const std::string_view key : kServerControlledKeys) {
    if (find_member(request, key) != nullptr) {
      return EngineError("protection credentials, routing and client IDs are server controlled");
    }
  }

  DURU_TRY_ASSIGN(const std::string_view symbol_text, require_text_field(request, "symbol"));
  DURU_TRY_ASSIGN(const std::string symbol, normalize_symbol(symbol_text));
  DURU_TRY_ASSIGN(const Market market, read_market_field(request));
  const bool offline = loaded.account.environment == "offline";
  if (market == Market::Spot && !offline) return EngineError("native spot protection is not verified/supported");
  DURU_TRY_ASSIGN(const Decimal quantity, require_decimal_field(request, "quantity"));
  if (!(quantity > Decimal())) return EngineError("explicit positive protection quantity required");
  DURU_TRY_ASSIGN(const std::optional<Decimal> take_profit, read_optional_decimal_field(request, "take_profit_price"));
  DURU_TRY_ASSIGN(const std::optional<Decimal> stop_loss, read_optional_decimal_field(request, "stop_loss_price"));
  const nlohmann::json order_type = member_or_null(request, "take_profit_order_type");
  if (!order_type.is_null() && order_type != "limit" && order_type != "market") {
    return EngineError("unsupported take profit order type; no order was sent");
  }
  if (!take_profit && !stop_loss) return EngineError("protection price required");
  DURU_TRY_ASSIGN(const std::string_view side_text, require_text_field(request, "side"));
  const std::optional<std::string_view> side = protection_closing_side(side_text);
  if (!side) return EngineError("unsupported protection closing direction");

  // The protection must be able to close what it protects: a closing market order of its quantity.
  nlohmann::json validation_request = request;
  validation_request["symbol"] = symbol;
  validation_request["side"] = *side;
  validation_request["action"] = "close";
  validation_request["order_type"] = "market";
  validation_request["price"] = nullptr;
  if (market == Market::Swap && !offline) {
    DURU_TRY_ASSIGN(const std::unique_ptr<ExchangeAdapter> adapter, open_loaded_account_transport(context, loaded));
    DURU_TRY_ASSIGN(const PositionMode mode, adapter->get_position_mode(symbol, AssetType::Futures));
    if (mode == PositionMode::OneWay) validation_request["position_side"] = "both";
  }
  DURU_TRY_ASSIGN(const nlohmann::json validation, validate_order_request(context, validation_request));
  if (!offline && loaded.account.exchange == "okx" && member_text_equals(validation, "margin_mode", "isolated")) {
    return EngineError(
        "OKX isolated protection is unsupported until the native protection request carries the verified margin "
        "mode");
  }
  const nlohmann::json rules = member_or_null(validation, "rules");
  const nlohmann::json* tick_text = find_member(rules, "tick_size");
  if (tick_text == nullptr || !tick_text->is_string()) return EngineError("tick_size must be a decimal string");
  DURU_TRY_ASSIGN(const Decimal tick, parse_decimal_text(tick_text->get_ref<const std::string&>()));
  DURU_TRY(check_tick(take_profit, tick));
  DURU_TRY(check_tick(stop_loss, tick));
  DURU_TRY_ASSIGN(const Decimal current,
                  fetch_ticker_price(ledger, account_id, symbol, market_asset_type(market), context.market_data));
  DURU_TRY(check_trigger_sides(*side == "sell", take_profit, stop_loss, current));
  DURU_TRY(check_no_unsettled_protection(ledger, account_id, symbol, market_word(market), operation_id));
  if (carried) return carry_on_placement(context, loaded, std::move(*carried));

  const auto& codes = configured_broker_codes();
  if (!codes) return codes.error();
  const auto client_id = [&](bool exists, std::string_view suffix) {
    return exists ? nlohmann::json(make_client_order_id(**codes, loaded.account.exchange, account_id,
                                                        operation_id, suffix))
                  : nlohmann::json(nullptr);
  };
  nlohmann::json record = request;
  record.erase("confirmation_token");
  record["symbol"] = symbol;
  record["asset_type"] = market_word(market);
  record["side"] = *side;
  record["action"] = "close";
  record["quantity"] = quantity.to_string();
  record["cost_basis"] = member_or_null(validation, "cost_basis");
  record["position_side"] = member_or_null(validation, "position_side");
  record["contract_size"] = member_or_null(rules, "contract_size");
  record["base_currency"] = member_or_null(rules, "base_currency");
  record["request_hash"] = request_hash;
  record["status"] = kOrderUnknown;
  record["created_at"] = broker_now_ms(context);
  // The legs' writes are signed by this deadline or not sent at all.
  if (!offline) record[kSendDeadlineKey] = broker_now_ms(context) + kSendWindowMs;
  record["take_profit_client_order_id"] = client_id(take_profit.has_value(), "tp");
  record["stop_loss_client_order_id"] = client_id(stop_loss.has_value(), "sl");
  if (!offline) note_legs_not_at_venue(record);
  DURU_TRY_ASSIGN(const bool inserted, insert_record_once(ledger, std::string(kProtectionsKind), operation_id, record));
  if (!inserted) return EngineError("protection operation concurrently submitted");

  // From here on the protection is durable: a failure leaves the inserted record for reconciliation.
  if (offline) {
    const std::string base = "offline-protection-" + operation_id;
    record["status"] = kProtectionActive;
    record["order_id"] = base;
    record["take_profit_order_id"] = take_profit ? nlohmann::json(base + "-tp") : nlohmann::json(nullptr);
    record["stop_loss_order_id"] = stop_loss ? nlohmann::json(base + "-sl") : nlohmann::json(nullptr);
  } else {
    DURU_TRY(ledger.fault_point("protections.before-send"));
    std::vector<std::string_view> legs;
    for (const std::string_view leg : kProtectionLegs) {
      if (protection_leg_exists(record, leg)) legs.push_back(leg);
    }
    DURU_TRY(send_protection(context, loaded, record, legs));
  }
  DURU_TRY(put_record(ledger, std::string(kProtectionsKind), operation_id, record));
  DURU_TRY(append_event(ledger, "protection", record));
  return record;
}

}  // namespace duru::trader

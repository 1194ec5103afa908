// Admitting, recording and submitting orders.
#include "broker/durable_order_submission.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "broker/account_transport.hpp"
#include "broker/broker_records.hpp"
#include "broker/canonical_symbol.hpp"
#include "broker/durable_order_cancellation.hpp"
#include "broker/client_order_id.hpp"
#include "broker/order_validation.hpp"
#include "broker/venue_read_deadline.hpp"
#include "broker/paper_fills.hpp"
#include "broker/request_fields.hpp"
#include "broker/send_window.hpp"
#include "common/json_members.hpp"
#include "exchanges/market_data/ticker_price.hpp"
#include "exchanges/transport/exchange_order_error.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "ledger/enabled_account.hpp"
#include "ledger/ledger.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"

namespace duru::trader {
namespace {

constexpr std::size_t kMaxOperationIdBytes = 100;

constexpr std::string_view kOutcomeUncertain = "order outcome uncertain; reconciliation required";

// Credentials and routing are the server's: the adapter holds the credentials and the account decides the
// venue and its environment.
constexpr std::array<std::string_view, 7> kServerControlledKeys = {
    "api_key", "secret_key", "passphrase", "broker_tag", "headers", "testnet", "environment"};

const std::string kOrders(kOrdersKind);

nlohmann::json member_or_null(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = find_member(object, key);
  return value == nullptr ? nlohmann::json(nullptr) : *value;
}

bool is_missing_or_null(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = find_member(object, key);
  return value == nullptr || value->is_null();
}

// A definite refusal: the order never took effect anywhere, so it is final and settled; the refusal is the
// answer.
EngineError reject(nlohmann::json& order, EngineError refusal) {
  order["status"] = kOrderRejected;
  order["reconciliation_complete"] = true;
  return refusal;
}

// The symbol lock of the order's target must be the instance's.
Status check_instance_lock(Ledger& ledger, const nlohmann::json& record, const std::string& instance_id) {
  const nlohmann::json* symbol_text = find_member(record, "symbol");
  if (symbol_text == nullptr || !symbol_text->is_string() || symbol_text->get_ref<const std::string&>().empty()) {
    return EngineError("symbol is required");
  }
  DURU_TRY_ASSIGN(const std::string symbol, normalize_symbol(symbol_text->get_ref<const std::string&>()));
  DURU_TRY_ASSIGN(const Market market, read_market_field(record));
  DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(record, "account_id"));
  DURU_TRY_ASSIGN(const std::optional<std::string> owner,
                  get_symbol_lock_owner(ledger, std::string(account_id), std::string(market_word(market)), symbol));
  if (owner != instance_id) return EngineError("instance does not own this account/market/symbol");
  return {};
}

// The record's defaults and words once the first validation passed: market, order type and action.
Status normalize_order_words(nlohmann::json& record) {
  const nlohmann::json* asset_type = find_member(record, "asset_type");
  if (asset_type == nullptr || !asset_type->is_string()) {
    record["asset_type"] = "swap";
  } else if (*asset_type != "spot" && *asset_type != "swap") {
    return EngineError("unsupported market");
  }
  if (is_missing_or_null(record, "order_type")) record["order_type"] = "market";
  if (is_missing_or_null(record, "action")) record["action"] = "open";
  DURU_TRY_ASSIGN(const std::string_view action, require_text_field(record, "action"));
  if (action != "open" && action != "close") return EngineError("unknown order action");
  return {};
}

// An offline account: the order gets its offline ID and is accepted; a market order is filled at once at the
// account's paper price, a limit order rests for the bar fixture.
Status submit_offline_order(const BrokerContext& context, nlohmann::json& order, const std::string& account_id,
                            const std::string& operation_id) {
  order["exchange_order_id"] = "offline-" + operation_id;
  order["status"] = kOrderAccepted;
  const nlohmann::json* order_type = find_member(order, "order_type");
  if (order_type != nullptr && order_type->is_string() && *order_type != "market") {
    return put_record(context.ledger, kOrders, operation_id, order);
  }
  // A refused price or fill changed nothing on paper: the order is rejected as it stood before the fill.
  const nlohmann::json unfilled = order;
  const auto refused = [&](EngineError error) {
    order = unfilled;
    return reject(order, std::move(error));
  };
  const Result<std::string_view> symbol = require_text_field(order, "symbol");
  if (!symbol) return refused(symbol.error());
  const Result<Market> market = read_market_field(order);
  if (!market) return refused(market.error());
  const Result<Decimal> price = fetch_ticker_price(context.ledger, account_id, std::string(*symbol),
                                                   market_asset_type(*market), context.market_data);
  if (!price) return refused(price.error());
  // A paper market order fills at once, at the broker's clock.
  if (Status filled = apply_paper_fill(context.ledger, order, *price, broker_now_ms(context)); !filled) {
    return refused(filled.error());
  }
  return put_record(context.ledger, kOrders, operation_id, order);
}

// An exchange account: the record read as the venue's request, sent once.
Status submit_exchange_order(const BrokerContext& context, const LoadedAccount& loaded, nlohmann::json& order,
                             std::int64_t send_deadline_ms) {
  nlohmann::json wire = order;
  wire["exchange"] = loaded.account.exchange;
  wire["testnet"] = loaded.account.environment == "demo";
  wire["quantity_unit"] = "base";
  wire["auto_reverse"] = nullptr;
  wire["api_key"] = nullptr;
  wire["secret_key"] = nullptr;
  wire["passphrase"] = nullptr;
  Result<std::unique_ptr<ExchangeAdapter>> adapter = open_loaded_account_transport(context, loaded);
  if (!adapter) return reject(order, std::move(adapter).error());
  (*adapter)->sign_writes_by(send_deadline_ms);
  Result<OrderRequest> request = order_request_from_json(std::move(wire));
  if (!request) return reject(order, std::move(request).error());

  const Result<PlaceOrderResult> placed = (*adapter)->place_order(*request);
  if (!placed) {
    const std::optional<ExchangeOrderError> outcome = find_exchange_order_error(placed.error());
    if (outcome && outcome->outcome_unknown() != nullptr) {
      return EngineError("exchange request outcome unknown; query before any replacement");
    }
    return reject(order, placed.error());
  }
  if (placed->status != kOrderAccepted || !placed->order_id || placed->order_id->empty()) {
    return EngineError("order outcome requires reconciliation");
  }
  order["status"] = kOrderAccepted;
  order["exchange_order_id"] = *placed->order_id;
  return {};
}

Result<nlohmann::json> finish_submission(const BrokerContext& context, nlohmann::json& record,
                                         const std::string& operation_id);
Result<nlohmann::json> store_submission_outcome(const BrokerContext& context, nlohmann::json& record,
                                                const std::string& operation_id, const Status& submitted);

// An "unknown" order of an enabled offline account as its submission marked it just before the paper fill:
// with its signing deadline, and no cancellation attempted on it since. (The paper fill writes the filled
// order in its own transaction, so an order still "unknown" has no fill.) Any other record, or one whose
// account cannot be loaded, is the retry's to hand back as stored.
bool is_interrupted_paper_submission(Ledger& ledger, const nlohmann::json& order) {
  if (!member_text_equals(order, "status", kOrderUnknown) || find_member(order, kSendDeadlineKey) == nullptr ||
      find_member(order, "cancellation_requested") != nullptr ||
      member_text_equals(order, "error", kCancelNotConfirmed)) {
    return false;
  }
  const nlohmann::json* account_id = find_member(order, "account_id");
  if (account_id == nullptr || !account_id->is_string()) return false;
  const Result<LoadedAccount> loaded = load_enabled_account(ledger, account_id->get<std::string>());
  return loaded && loaded->account.environment == "offline";
}

}  // namespace

Status submit_prepared_order(const BrokerContext& context, nlohmann::json& order) {
  Ledger& ledger = context.ledger;
  DURU_TRY_ASSIGN(const std::string_view account_view, require_text_field(order, "account_id"));
  const std::string account_id(account_view);
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(ledger, account_id));
  if (is_final_order(order)) return {};
  DURU_TRY_ASSIGN(const std::string_view operation_view, require_text_field(order, "operation_id"));
  const std::string operation_id(operation_view);
  if (!member_text_equals(order, "status", kOrderPrepared)) {
    return EngineError("previous submission must be reconciled, never resent");
  }
  DURU_TRY_ASSIGN(const std::optional<nlohmann::json> stored, get_record(ledger, kOrders, operation_id));
  if (stored && !member_text_equals(*stored, "status", kOrderPrepared)) {
    return EngineError("durable operation has already been submitted; query before replacement");
  }

  Result<nlohmann::json> validation = validate_order_request(context, order);
  if (!validation) {
    EngineError refusal = reject(order, std::move(validation).error());
    DURU_TRY(put_record(ledger, kOrders, operation_id, order));
    return refusal;
  }
  order["position_side"] = member_or_null(*validation, "position_side");
  if (!is_missing_or_null(*validation, "margin_mode")) order["margin_mode"] = validation->at("margin_mode");
  order["cost_basis"] = member_or_null(*validation, "cost_basis");
  const nlohmann::json rules = member_or_null(*validation, "rules");
  order["contract_size"] = member_or_null(rules, "contract_size");
  order["base_currency"] = member_or_null(rules, "base_currency");
  if (is_missing_or_null(order, "client_order_id")) {
    const auto& codes = configured_broker_codes();
    if (!codes) return codes.error();
    order["client_order_id"] =
        make_client_order_id(**codes, loaded.account.exchange, account_id, operation_id, "order");
  }

  // From here on the order counts as possibly sent, and its write is signed by the deadline or not at all.
  const std::int64_t send_deadline_ms = broker_now_ms(context) + kSendWindowMs;
  order["status"] = kOrderUnknown;
  order[kSendDeadlineKey] = send_deadline_ms;
  DURU_TRY(put_record(ledger, kOrders, operation_id, order));
  DURU_TRY(ledger.fault_point("orders.before-send"));
  if (loaded.account.environment == "offline") return submit_offline_order(context, order, account_id, operation_id);
  return submit_exchange_order(context, loaded, order, send_deadline_ms);
}

Result<nlohmann::json> submit_durable_order(const BrokerContext& given, const nlohmann::json& request,
                                            const std::optional<std::string>& owning_instance) {
  // Every venue read the order makes before its send counts against one deadline from here.
  const BrokerContext context = with_write_deadline(given);
  Ledger& ledger = context.ledger;
  ManualOrderChecks& checks = *context.manual_checks;
  DURU_TRY_ASSIGN(const std::string_view operation_view, require_text_field(request, "operation_id"));
  if (operation_view.size() > kMaxOperationIdBytes) return EngineError("operation ID too long");
  const std::string operation_id(operation_view);
  const std::string request_hash = hash_request_body(request);

  DURU_TRY_ASSIGN(const std::optional<nlohmann::json> stored, get_record(ledger, kOrders, operation_id));
  if (stored) {
    if (!member_text_equals(*stored, "request_hash", request_hash)) {
      return EngineError("operation ID already used for different request");
    }
    nlohmann::json record = *stored;
    const bool prepared = member_text_equals(record, "status", kOrderPrepared);
    if (!prepared && !is_interrupted_paper_submission(ledger, record)) return record;
    // A retry that carries the order on sends it, so a manual one passes the guard and takes a confirmation as
    // the first request did; a retry that only answers the record needs neither.
    if (!owning_instance) {
      DURU_TRY(checks.guard_manual_trading(context, request, std::nullopt));
      DURU_TRY(checks.consume_confirmation("order", request));
    }
    // Still "prepared": the submission stopped before the send (writes of one account run one at a time, so
    // none is carrying it on now). The retry continues it from there: validated again, marked, sent once.
    if (prepared) return finish_submission(context, record, operation_id);
    // On paper the ledger is the venue: an order stopped between its "unknown" mark and its fill was not
    // executed, and the retry executes it now. The fill is idempotent per operation, so it is written once; the
    // uncertainty an earlier failure wrote on the record is what this resolves.
    record.erase("error");
    DURU_TRY_ASSIGN(const std::string_view account_id, require_text_field(record, "account_id"));
    const Status submitted = submit_offline_order(context, record, std::string(account_id), operation_id);
    return store_submission_outcome(context, record, operation_id, submitted);
  }
  if (find_member(request, "instance_id") != nullptr) return EngineError("instance ownership is server controlled");
  if (!owning_instance) {
    DURU_TRY(checks.guard_manual_trading(context, request, std::nullopt));
    DURU_TRY(checks.consume_confirmation("order", request));
  }

  nlohmann::json record = request;
  record.erase("confirmation_token");
  std::optional<std::string> instance = owning_instance;
  if (!instance) {
    // A permitted manual order on an instance-owned symbol becomes that instance's order.
    DURU_TRY_ASSIGN(instance, checks.check_manual_trade_on_owned_symbol(context, record));
    if (instance) DURU_TRY(checks.verify_instance_ownership(context, *instance));
  }
  if (instance) DURU_TRY(check_instance_lock(ledger, record, *instance));
  record["instance_id"] = instance ? nlohmann::json(*instance) : nlohmann::json(nullptr);

  DURU_TRY_ASSIGN(const nlohmann::json validation, validate_order_request(context, record));
  for (const std::string_view key : kServerControlledKeys) {
    if (find_member(record, key) != nullptr) {
      return EngineError("credentials, routing and broker fields are server controlled");
    }
  }
  record["symbol"] = validation.at("symbol");
  // The leverage the order is checked and sent with, always a whole number: the venue request reads it back.
  record["leverage"] = validation.at("leverage");
  DURU_TRY(normalize_order_words(record));
  record["status"] = kOrderPrepared;
  record["request_hash"] = request_hash;
  DURU_TRY_ASSIGN(const std::string_view account_view, require_text_field(record, "account_id"));
  const std::string account_id(account_view);
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(ledger, account_id));
  const auto& codes = configured_broker_codes();
  if (!codes) return codes.error();
  record["client_order_id"] = make_admitted_client_order_id(**codes, loaded.account.exchange, account_id, operation_id);
  record["filled_quantity"] = "0";
  record["created_at"] = broker_now_ms(context);
  DURU_TRY_ASSIGN(const bool inserted, insert_record_once(ledger, kOrders, operation_id, record));
  if (!inserted) return EngineError("operation concurrently submitted");

  DURU_TRY(ledger.fault_point("orders.after-prepare"));
  return finish_submission(context, record, operation_id);
}

namespace {

// The submission of an inserted "prepared" record and the store of its outcome: from here on the caller
// always receives the stored record.
Result<nlohmann::json> finish_submission(const BrokerContext& context, nlohmann::json& record,
                                         const std::string& operation_id) {
  const Status submitted = submit_prepared_order(context, record);
  return store_submission_outcome(context, record, operation_id, submitted);
}

Result<nlohmann::json> store_submission_outcome(const BrokerContext& context, nlohmann::json& record,
                                                const std::string& operation_id, const Status& submitted) {
  Ledger& ledger = context.ledger;
  DURU_TRY(put_record(ledger, kOrders, operation_id, record));
  DURU_TRY(append_event(ledger, "order", record));
  if (!submitted) {
    record["error"] =
        member_text_equals(record, "status", kOrderRejected) ? submitted.error().to_string() : kOutcomeUncertain;
    DURU_TRY(put_record(ledger, kOrders, operation_id, record));
  }
  return record;
}

}  // namespace

}  // namespace duru::trader

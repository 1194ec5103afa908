// Order cancellation.
#include "broker/durable_order_cancellation.hpp"

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "broker/account_transport.hpp"
#include "broker/broker_records.hpp"
#include "broker/order_reconciliation.hpp"
#include "broker/request_fields.hpp"
#include "common/json_members.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "ledger/enabled_account.hpp"
#include "ledger/record_filters.hpp"
#include "ledger/records.hpp"

namespace duru::trader {
namespace {

constexpr std::string_view kCancelledBeforeSend = "order was never submitted: it was cancelled before the send";

bool has_final_status(const nlohmann::json& order) {
  const nlohmann::json* status = find_member(order, "status");
  return status != nullptr && status->is_string() && is_terminal_order_status(status->get_ref<const std::string&>());
}

Status store_order(Ledger& ledger, const nlohmann::json& order) {
  DURU_TRY_ASSIGN(const std::string_view operation_id, require_text_field(order, "operation_id"));
  return put_record(ledger, std::string(kOrdersKind), std::string(operation_id), order);
}

// The venue's request: the record's own fields with the account's venue and environment. A record without an
// exchange order ID is cancelled by its client order ID, so the ID goes out empty.
nlohmann::json cancel_request_document(const nlohmann::json& order, const LoadedAccount& loaded) {
  nlohmann::json request = order;
  request["exchange"] = loaded.account.exchange;
  request["testnet"] = loaded.account.environment == "demo";
  const nlohmann::json* order_id = find_member(order, "exchange_order_id");
  request["order_id"] = order_id != nullptr && order_id->is_string() ? *order_id : nlohmann::json("");
  return request;
}

// Every step up to the settlement after the send; a failure leaves `order` where it got to.
Status cancel_on_account(const BrokerContext& context, nlohmann::json& order) {
  Ledger& ledger = context.ledger;
  DURU_TRY_ASSIGN(const std::string_view account_view, require_text_field(order, "account_id"));
  DURU_TRY_ASSIGN(const LoadedAccount loaded, load_enabled_account(ledger, std::string(account_view)));
  if (loaded.account.environment == "offline") {
    order["status"] = kOrderCancelled;
    order["reconciliation_complete"] = true;
    order["reconciled_at"] = system_wall_clock_ms();
    return store_order(ledger, order);
  }
  DURU_TRY(reconcile_order(context, order));
  // It finished before it could be cancelled.
  if (has_final_status(order)) return {};

  const nlohmann::json request_document = cancel_request_document(order, loaded);
  // From here on the ledger shows the attempt, even if the program stops before the venue answers.
  order["status"] = kOrderUnknown;
  order["cancellation_requested"] = true;
  DURU_TRY(store_order(ledger, order));

  DURU_TRY_ASSIGN(const std::unique_ptr<ExchangeAdapter> adapter, open_loaded_account_transport(context, loaded));
  DURU_TRY_ASSIGN(const CancelOrderRequest request, cancel_order_request_from_json(request_document));
  DURU_TRY(adapter->cancel_order(request));
  DURU_TRY(reconcile_order(context, order));
  return {};
}

// The stored record when it is still "prepared": its submission stopped before the send, and since requests
// run one at a time none is carrying it on now, so the venue has never seen it.
Result<std::optional<nlohmann::json>> find_unsent_record(Ledger& ledger, const nlohmann::json& order) {
  const nlohmann::json* operation_id = find_member(order, "operation_id");
  if (operation_id == nullptr || !operation_id->is_string()) return std::optional<nlohmann::json>();
  DURU_TRY_ASSIGN(std::optional<nlohmann::json> stored,
                  get_record(ledger, std::string(kOrdersKind), operation_id->get<std::string>()));
  if (!stored) return std::optional<nlohmann::json>();
  if (!member_text_equals(*stored, "status", kOrderPrepared)) return std::optional<nlohmann::json>();
  return stored;
}

}  // namespace

Result<nlohmann::json> cancel_durable_order(const BrokerContext& context, nlohmann::json order) {
  if (has_final_status(order)) return order;
  // Nothing to cancel at a venue that never saw the order, and no outcome to wait for: it ends here, whatever
  // the account's state, rather than being marked as a cancellation in flight that no lookup could settle.
  DURU_TRY_ASSIGN(std::optional<nlohmann::json> unsent, find_unsent_record(context.ledger, order));
  if (unsent) {
    DURU_TRY(settle_never_sent_order(context, *unsent, kCancelledBeforeSend));
    return std::move(*unsent);
  }
  if (!cancel_on_account(context, order)) {
    order["status"] = kOrderUnknown;
    order["error"] = kCancelNotConfirmed;
  }
  DURU_TRY(store_order(context.ledger, order));
  DURU_TRY(append_event(context.ledger, "order", order));
  return order;
}

}  // namespace duru::trader

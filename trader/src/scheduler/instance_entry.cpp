// Signal entry under risk limits.
#include "scheduler/instance_entry.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "broker/durable_order_submission.hpp"
#include "broker/request_fields.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"
#include "exchanges/market_data/json_members.hpp"
#include "ledger/instance_ledger_summary.hpp"
#include "ledger/record_filters.hpp"
#include "scheduler/account_takeover.hpp"
#include "scheduler/instance_close.hpp"
#include "scheduler/instance_record.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;

// Shared by the three notional checks in check_entry_limits, so the text does not tell whether the
// order, exposure or equity limit refused the entry.
const char* const kLimitExceeded = "entry exceeds order/exposure/instance-equity limit";
const char* const kDeviationExceeded = "price deviation limit exceeded";

// The decimal result, or the one overflow message of the risk checks.
Result<Decimal> risk_value(Result<Decimal> computed) {
  // The cause carried by the failed result is dropped on purpose of one text, which makes every
  // overflow in check_entry_limits read the same to the caller.
  if (!computed) return EngineError("risk arithmetic overflow");
  return *computed;
}

// A missing direction, a value that is not text and a different spelling such as "Short" all count
// as long. enter_signal and build_entry_order_request both ask here, so the side that was checked
// is the side that is sent.
bool is_short(const json& body) {
  const json* direction = find_member(body, "direction");
  return direction != nullptr && direction->is_string() && direction->get_ref<const std::string&>() == "short";
}

// The reversal: the entry waits in the record while the opposite position is closed.
Status park_behind_close(const BrokerContext& broker, json& instance, const json& intent, const Decimal& reference,
                         const json& summary) {
  // The intent and its reference are saved before the close is sent. If the close then fails, the
  // stored record still holds the entry, and replay_pending_entry finds both keys once the
  // instance is flat.
  instance["pending_entry"] = intent;
  instance["pending_reference"] = reference.to_string();
  DURU_TRY(save_instance(broker.ledger, instance));
  DURU_TRY_ASSIGN(const std::string_view id, require_text_field(instance, "id"));
  DURU_TRY_ASSIGN(const std::string_view intent_id, require_text_field(intent, "intent_id"));
  // Built from the instance and intent ids alone, so parking the same intent again names the same
  // closing operation.
  const std::string operation_id = "reverse-" + std::string(id) + "-" + std::string(intent_id);
  DURU_TRY(close_instance_position(broker, operation_id, instance, summary));
  return {};
}

}  // namespace

Status enter_signal(const BrokerContext& broker, json& instance, const Decimal& reference, const json& intent) {
  const json& body = member_or_null(intent, "body");
  DURU_TRY_ASSIGN(const Decimal quantity, require_decimal_field(body, "quantity"));
  const bool short_signal = is_short(body);
  const std::string_view market = instance_market(instance);
  // Refused before the first exchange or ledger read, so a spot short leaves neither a parked
  // entry nor a closing order behind.
  if (market == "spot" && short_signal) return EngineError("spot short signals unsupported");
  DURU_TRY_ASSIGN(const Decimal ticker, fetch_instance_ticker(broker, instance));
  // The summary is valued at the same ticker that the deviation check uses below, so equity and
  // deviation refer to one price.
  DURU_TRY_ASSIGN(const json summary, summarize_instance_ledger(broker.ledger, instance, ticker));
  DURU_TRY(check_account_takeover(broker, instance, summary));
  DURU_TRY_ASSIGN(const Decimal position, require_decimal_field(summary, "quantity"));
  // The signs are compared as booleans. With a position of -2, a long signal gives true != false
  // and becomes a reversal; a short signal gives true != true, falls through and is refused as an
  // additional entry.
  if (!position.is_zero() && position.is_negative() != short_signal) {
    return park_behind_close(broker, instance, intent, reference, summary);
  }
  if (!position.is_zero()) return EngineError("pyramiding/additional entries unsupported");
  DURU_TRY_ASSIGN(const std::string_view id_text, require_text_field(instance, "id"));
  const std::string id(id_text);
  DURU_TRY_ASSIGN(const std::vector<json> orders, list_unfinished_instance_orders(broker.ledger, id));
  for (const json& order : orders) {
    // The list also holds settled orders that still owe the session feedback. Those are final and
    // must not block an entry, so only an order that can still change stops it.
    if (!is_final_order(order)) return EngineError("one pending entry/close maximum; resolve existing order first");
  }
  // A limit counts only when it is text; a null or numeric limit leaves the ticker as the price.
  // build_entry_order_request applies the same test, which keeps the price checked here in step
  // with the order type sent.
  Decimal price = ticker;
  const json* limit = find_member(body, "limit");
  if (limit != nullptr && limit->is_string()) {
    DURU_TRY_ASSIGN(price, require_decimal_field(body, "limit"));
  }
  DURU_TRY(check_entry_limits(instance, summary, quantity, price, ticker, reference));
  DURU_TRY_ASSIGN(const json request, build_entry_order_request(instance, intent, market, quantity));
  DURU_TRY_ASSIGN(const json order, submit_durable_order(broker, request, id));
  // Returning here skips the reset below, so a replayed entry stays in "pending_entry" while
  // nobody knows whether its order exists.
  if (member_text_equals(order, "status", "unknown")) return EngineError("entry outcome unknown; pause and reconcile");
  // Reached for every status other than "unknown". For a replayed reversal this is what stops the
  // next step from sending the entry a second time.
  instance["pending_entry"] = nullptr;
  return save_instance(broker.ledger, instance);
}

Status check_entry_limits(const json& instance, const json& summary, const Decimal& quantity, const Decimal& price,
                          const Decimal& ticker, const Decimal& reference) {
  // The notional is quantity times price: 0.5 at 200 gives 100, which passes a limit of 100 and
  // fails one of 99.99. Equity is compared with the full notional, in line with the leverage of 1
  // in the request.
  DURU_TRY_ASSIGN(const Decimal notional, risk_value(quantity.mul(price)));
  DURU_TRY_ASSIGN(const Decimal max_order, require_decimal_field(instance, "max_order_notional"));
  if (notional > max_order) return EngineError(kLimitExceeded);
  DURU_TRY_ASSIGN(const Decimal max_exposure, require_decimal_field(instance, "max_exposure"));
  if (notional > max_exposure) return EngineError(kLimitExceeded);
  DURU_TRY_ASSIGN(const Decimal equity, require_decimal_field(summary, "equity"));
  if (notional > equity) return EngineError(kLimitExceeded);
  DURU_TRY_ASSIGN(const Decimal daily_pnl, require_decimal_field(summary, "daily_pnl"));
  DURU_TRY_ASSIGN(const Decimal loss_limit, require_decimal_field(instance, "daily_loss_limit"));
  // The limit is stored as a positive amount and negated for the comparison. With a limit of 50, a
  // daily result of -50 is refused and -49.99 goes on.
  if (daily_pnl <= loss_limit.negated()) return EngineError("daily realized loss limit reached");
  // This must come before the division below, which needs a reference above zero.
  if (reference <= Decimal()) return EngineError(kDeviationExceeded);
  DURU_TRY_ASSIGN(const Decimal difference, risk_value(ticker.sub(reference)));
  DURU_TRY_ASSIGN(const Decimal ratio, risk_value(difference.abs().div(reference)));
  // With a reference of 100 and a ticker of 101 the ratio is 0.01 and the deviation 100; a ticker
  // of 99 gives the same through the absolute value. A maximum of 100 accepts both.
  DURU_TRY_ASSIGN(const Decimal deviation_bps, risk_value(ratio.mul(Decimal::from_integer(10000))));
  DURU_TRY_ASSIGN(const Decimal max_deviation, require_decimal_field(instance, "max_price_deviation_bps"));
  if (deviation_bps > max_deviation) return EngineError(kDeviationExceeded);
  return {};
}

Result<json> build_entry_order_request(const json& instance, const json& intent, std::string_view market,
                                       const Decimal& quantity) {
  DURU_TRY_ASSIGN(const std::string_view activation_id, require_text_field(instance, "activation_id"));
  DURU_TRY_ASSIGN(const std::string_view intent_id, require_text_field(intent, "intent_id"));
  const json* body = find_member(intent, "body");
  const json* limit = body != nullptr ? find_member(*body, "limit") : nullptr;
  const bool limit_order = limit != nullptr && limit->is_string();
  // The operation id joins activation and intent, so a replay within one activation repeats the id
  // while a new activation yields another. The limit is copied as the intent's own text rather
  // than reformatted from the parsed decimal.
  return json{{"operation_id", std::string(activation_id) + "-" + std::string(intent_id)},
              {"account_id", member_or_null(instance, "account_id")},
              {"symbol", member_or_null(instance, "symbol")},
              {"asset_type", market},
              {"order_type", limit_order ? "limit" : "market"},
              {"side", body != nullptr && is_short(*body) ? "sell" : "buy"},
              {"quantity", quantity.to_string()},
              {"price", limit_order ? *limit : json()},
              {"action", "open"},
              {"entry_id", member_or_null(intent, "duru_id")},
              {"leverage", 1}};
}

}  // namespace duru::trader

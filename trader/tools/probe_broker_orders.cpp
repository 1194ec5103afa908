// The probe's broker operations on durable orders, each over the ledger of the data directory with the
// program's adapters.
#include "probe_broker_orders.hpp"

#include <optional>
#include <string>

#include "broker/broker_records.hpp"
#include "broker/durable_order_cancellation.hpp"
#include "broker/fill_ingestion.hpp"
#include "broker/order_reconciliation.hpp"
#include "broker/request_fields.hpp"
#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"
#include "ledger/ledger.hpp"
#include "ledger/records.hpp"

namespace duru::trader::probe {
namespace {

// On success the pointer is never null. It points into the input document, so it may be used only
// while that document lives and is not changed.
Result<const nlohmann::json*> object_member(const nlohmann::json& input, std::string_view key) {
  const nlohmann::json* member = find_member(input, key);
  if (member == nullptr || !member->is_object()) return EngineError(std::string(key) + " must be an object");
  return member;
}

Result<std::string> text_member(const nlohmann::json& input, std::string_view key) {
  DURU_TRY_ASSIGN(const std::string_view text, require_text_field(input, key));
  return std::string(text);
}

// Sets only the base currency, contract size and quote currency; the other rules keep the values a
// new InstrumentRules starts with.
Result<InstrumentRules> read_rules(const nlohmann::json& input) {
  InstrumentRules rules;
  DURU_TRY_ASSIGN(rules.base_currency, text_member(input, "base_currency"));
  DURU_TRY_ASSIGN(rules.contract_size, require_decimal_field(input, "contract_size"));
  // Not read from the input: a fill ingested through the probe is treated as quoted in USDT.
  rules.quote_currency = "USDT";
  return rules;
}

Result<ExchangeFill> read_fill(const nlohmann::json& input) {
  ExchangeFill fill;
  DURU_TRY_ASSIGN(fill.trade_id, text_member(input, "trade_id"));
  DURU_TRY_ASSIGN(fill.order_id, text_member(input, "order_id"));
  DURU_TRY_ASSIGN(fill.symbol, text_member(input, "symbol"));
  DURU_TRY_ASSIGN(fill.fee_currency, text_member(input, "fee_currency"));
  const nlohmann::json* client = find_member(input, "client_order_id");
  // The one optional field of the fill: when it is absent, null or not text, the member keeps its
  // initial value and no error is given.
  if (client != nullptr && client->is_string()) fill.client_order_id = client->get<std::string>();
  const nlohmann::json* timestamp = find_member(input, "timestamp");
  if (timestamp == nullptr || !timestamp->is_number_integer()) return EngineError("timestamp must be an integer");
  fill.timestamp = timestamp->get<std::int64_t>();
  DURU_TRY_ASSIGN(fill.price, require_decimal_field(input, "price"));
  DURU_TRY_ASSIGN(fill.quantity, require_decimal_field(input, "quantity"));
  DURU_TRY_ASSIGN(fill.fee, require_decimal_field(input, "fee"));
  const nlohmann::json* side = find_member(input, "side");
  // An absent side is passed on as JSON null, which avoids following a null pointer and leaves the
  // answer to the enumeration reader.
  DURU_TRY_ASSIGN(fill.side, enumeration_from_json<OrderSide>(side == nullptr ? nlohmann::json() : *side));
  return fill;
}

}  // namespace

// Reconciliation updates the order it is given, so it works on a copy, and the answer is built
// after the call to show the settled order rather than the input.
Result<nlohmann::json> run_reconcile(Ledger& ledger, const nlohmann::json& input) {
  nlohmann::json order = input;
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> fills, reconcile_order(make_broker_context(ledger), order));
  return nlohmann::json{{"fills", fills}, {"order", order}};
}

Result<nlohmann::json> run_cancel(Ledger& ledger, const nlohmann::json& input) {
  return cancel_durable_order(make_broker_context(ledger), input);
}

// Works from the ledger alone, with no broker context, unlike run_reconcile and run_cancel.
Result<nlohmann::json> run_order_fills(Ledger& ledger, const nlohmann::json& input) {
  DURU_TRY_ASSIGN(const std::vector<nlohmann::json> fills, list_order_fills(ledger, input));
  return nlohmann::json(fills);
}

// The whole input is read before the ledger is written to, so a missing or mistyped field leaves
// no fill behind. The answer is then read back from the ledger, which shows what was stored rather
// than what was passed in.
Result<nlohmann::json> run_ingest_fill(Ledger& ledger, const nlohmann::json& input) {
  DURU_TRY_ASSIGN(const nlohmann::json* order, object_member(input, "order"));
  DURU_TRY_ASSIGN(const std::string exchange, text_member(input, "exchange"));
  DURU_TRY_ASSIGN(const nlohmann::json* rules_input, object_member(input, "rules"));
  DURU_TRY_ASSIGN(const nlohmann::json* fill_input, object_member(input, "fill"));
  DURU_TRY_ASSIGN(const InstrumentRules rules, read_rules(*rules_input));
  DURU_TRY_ASSIGN(ExchangeFill fill, read_fill(*fill_input));
  DURU_TRY_ASSIGN(const std::string account_id, text_member(*order, "account_id"));
  DURU_TRY_ASSIGN(const std::string symbol, text_member(*order, "symbol"));
  DURU_TRY_ASSIGN(const Market market, read_market_field(*order));
  // The key under which the fill is looked up afterwards. Exchange "x", account "a1", market word
  // "m", symbol "BTCUSDT" and trade "77" give "x/a1/m/BTCUSDT/77". It must match the key used by
  // the ingestion, and must be built before the fill is moved away below, since it reads the trade
  // ID.
  const std::string id = exchange + "/" + account_id + "/" + std::string(market_word(market)) + "/" + symbol + "/" +
                         fill.trade_id;
  DURU_TRY(ingest_exchange_fills(ledger, *order, exchange, rules, std::move(fill)));
  DURU_TRY_ASSIGN(const std::optional<nlohmann::json> stored, get_record(ledger, std::string(kFillsKind), id));
  // A lookup that finds nothing under the key is not an error here; it prints as null.
  return stored ? *stored : nlohmann::json(nullptr);
}

}  // namespace duru::trader::probe

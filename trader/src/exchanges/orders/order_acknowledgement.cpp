// The acknowledgement table: where each venue puts the order, its ID and the echoed client order ID.
#include "exchanges/orders/order_acknowledgement.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "common/json_members.hpp"
#include "exchanges/reconciliation/strategy_order_state.hpp"
#include "exchanges/transport/response_outcome.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/venue_readers.hpp"

namespace duru::trader {
namespace {

// Extracts the exchange order ID from the answer to an order write and returns it only when the
// answer gives no sign of belonging to another order. parse_order_acknowledgement finds the record
// through acknowledgement_payload, on OKX steps into the first row and settles its per-order code,
// then reads the ID and echo under the names acknowledgement_fields gives. The checks go from the
// outside in, so the reason reported is the first piece that is missing or wrong.
struct AcknowledgementFields {
  const char* id;
  const char* echo;
};

// Only OKX and Binance name the members of strategy orders differently; the other venues ignore
// the flag. The echo names must agree with the client ID members that the order request was built
// with.
AcknowledgementFields acknowledgement_fields(Exchange exchange, bool strategy) {
  switch (exchange) {
    case Exchange::Okx:
      return strategy ? AcknowledgementFields{"algoId", "algoClOrdId"} : AcknowledgementFields{"ordId", "clOrdId"};
    case Exchange::Binance:
      return strategy ? AcknowledgementFields{"algoId", "clientAlgoId"}
                      : AcknowledgementFields{"orderId", "clientOrderId"};
    case Exchange::Bitget:
      return {"orderId", "clientOid"};
    case Exchange::Gate:
      return {"id", "text"};
    case Exchange::Bybit:
      return {"orderId", "orderLinkId"};
  }
  return {"orderId", "clientOrderId"};
}

// The record that holds the order: a member of the envelope on OKX, Bitget and Bybit, the body elsewhere.
const nlohmann::json* acknowledgement_payload(Exchange exchange, const nlohmann::json& body) {
  switch (exchange) {
    case Exchange::Okx:
    case Exchange::Bitget:
      return find_member(body, "data");
    case Exchange::Bybit:
      return find_member(body, "result");
    case Exchange::Binance:
    case Exchange::Gate:
      return &body;
  }
  // Null makes the parser report missing acknowledgement data, so a venue outside the switch never
  // reaches the field names.
  return nullptr;
}

}  // namespace

// Ranges are spelled out so that the result does not depend on the locale. "12-ab_3" passes, while
// an empty text or "12:3" fails. Because ":" is excluded, a venue's own ID can never look as if it
// already had the "algo:" prefix.
bool is_plain_exchange_order_id(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_';
    if (!plain) return false;
  }
  return true;
}

Result<std::string> parse_order_acknowledgement(Exchange exchange, const nlohmann::json& body, bool strategy,
                                                const std::string& client_order_id) {
  const auto unknown = [&](const char* reason) {
    return make_outcome_unknown_error(exchange, client_order_id, reason);
  };
  const nlohmann::json* payload = acknowledgement_payload(exchange, body);
  if (payload == nullptr) return unknown("missing acknowledgement data");
  const nlohmann::json* record = payload;
  if (exchange == Exchange::Okx) {
    // The emptiness test has to come first, since front() on an empty array is undefined.
    if (!payload->is_array() || payload->empty()) return unknown("missing acknowledgement row");
    record = &payload->front();
    const Result<std::string> code = read_field_text(*record, "sCode");
    if (!code) return unknown("missing per-order acknowledgement");
    // Tested ahead of the refusal branch, because here the order may exist and must stay an
    // unknown outcome.
    if (*code == "50004") return unknown("exchange could not confirm order execution");
    if (*code != "0") {
      const Result<std::optional<std::string>> message = read_optional_field_text(*record, "sMsg");
      return classify_write_failure_error(exchange, client_order_id, *code,
                                          message && *message ? **message : std::string());
    }
  }
  const AcknowledgementFields fields = acknowledgement_fields(exchange, strategy);
  const Result<std::string> id = read_field_text(*record, fields.id);
  if (!id) return unknown("missing exchange order ID");
  if (!is_plain_exchange_order_id(*id)) return unknown("invalid exchange order ID acknowledgement");
  // An echo the venue leaves out, or sends in a form that cannot be read, proves nothing either way.
  const Result<std::optional<std::string>> echo = read_optional_field_text(*record, fields.echo);
  if (echo && *echo && **echo != client_order_id) return unknown("acknowledgement client ID mismatch");
  // A strategy ID "987" is returned as "algo:987", which keeps it distinct from a regular order
  // with the same number. Bybit's conditional orders are regular ones, so their ID stays bare.
  if (strategy && exchange != Exchange::Bybit) return std::string(kStrategyIdPrefix) + *id;
  return *id;
}

}  // namespace duru::trader

// The acknowledgement table of cancellations, one branch per venue.
#include "exchanges/orders/cancellation_acknowledgement.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/transport/response_outcome.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/venue_readers.hpp"

namespace duru::trader {

namespace {

// Any readable ID confirms a cancellation by client ID; one by venue ID must name that very order.
Status check_answered_id(Exchange exchange, const nlohmann::json& record, std::string_view field,
                         const CancellationTarget& target) {
  const Result<std::string> answered = read_field_text(record, field);
  if (!answered) {
    return make_outcome_unknown_error(exchange, target.client_order_id, "missing cancellation order ID");
  }
  // The IDs are compared as text, so "123" sent and "124" answered is a mismatch. Without a venue
  // ID in the target the comparison is skipped.
  if (target.venue_id && *answered != *target.venue_id) {
    return make_outcome_unknown_error(exchange, target.client_order_id, "cancellation order ID mismatch");
  }
  return {};
}

// Works from the envelope inwards: payload, first row, status code. One cancellation is expected
// to have one row, so later rows are not read. An error from the envelope passes through as it is,
// while a missing row becomes an unknown outcome.
Status check_okx_answer(const nlohmann::json& body, const CancellationTarget& target) {
  DURU_TRY_ASSIGN(const nlohmann::json data, extract_response_payload(Exchange::Okx, body));
  if (!data.is_array() || data.empty()) {
    return make_outcome_unknown_error(Exchange::Okx, target.client_order_id, "missing cancellation acknowledgement");
  }
  DURU_TRY_ASSIGN(const std::string code, read_cancellation_status(Exchange::Okx, data.front(),
                                                                    target.client_order_id));
  if (code == "0") return {};
  // This code has to be caught before the general branch below, which would hand it to the refusal
  // classifier although the order's state is not known.
  if (code == "50004") {
    return make_outcome_unknown_error(Exchange::Okx, target.client_order_id, "exchange could not confirm cancellation");
  }
  // The message is optional: when absent or unreadable it becomes an empty text, and the refusal
  // still carries its code.
  const Result<std::optional<std::string>> message = read_optional_field_text(data.front(), "sMsg");
  return classify_write_failure_error(Exchange::Okx, target.client_order_id, code,
                                      message && *message ? **message : std::string());
}

}  // namespace

Result<std::string> read_cancellation_status(Exchange exchange, const nlohmann::json& row,
                                             const std::optional<std::string>& client_order_id) {
  Result<std::string> code = read_field_text(row, "sCode");
  if (!code) return make_outcome_unknown_error(exchange, client_order_id, "missing cancellation status");
  return code;
}

Status check_cancellation_acknowledgement(Exchange exchange, const nlohmann::json& body,
                                          const CancellationTarget& target) {
  switch (exchange) {
    case Exchange::Okx:
      return check_okx_answer(body, target);
    case Exchange::Bitget:
      return {};
    case Exchange::Binance:
      // The strategy flag must match the kind of order that was cancelled. With the wrong member
      // name a good answer would look as if it had no ID.
      return check_answered_id(exchange, body, target.strategy ? "algoId" : "orderId", target);
    case Exchange::Gate:
      return check_answered_id(exchange, body, "id", target);
    case Exchange::Bybit: {
      // A body that is not an object is treated like one without "result". A "result" that lacks a
      // readable ID fails later, in check_answered_id, with a different reason.
      const auto result = body.is_object() ? body.find("result") : body.end();
      if (result == body.end()) {
        return make_outcome_unknown_error(exchange, target.client_order_id, "missing cancellation data");
      }
      return check_answered_id(exchange, *result, "orderId", target);
    }
  }
  // Reached only by a value outside the enumerators above; it ends as an unknown outcome, not as a
  // success.
  return make_outcome_unknown_error(exchange, target.client_order_id, "missing cancellation acknowledgement");
}

}  // namespace duru::trader

// The outcome table: transport, status, body and venue code, in that order.
#include "exchanges/transport/response_outcome.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "common/json_reading.hpp"
#include "exchanges/transport/exchange_order_error.hpp"
#include "exchanges/transport/venue_refusals.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/exchange_names.hpp"

namespace duru::trader {

namespace {

// Codes with which a venue says itself that it could not tell whether a write went through.
constexpr std::array<std::string_view, 8> kUncertainCodes = {"-1006", "-1007", "10000", "10016",
                                                              "40010", "40725", "50004", "INTERNAL"};

// Matches whole codes only, so "-1006" counts and "-10061" does not.
bool is_uncertain_code(std::string_view code) {
  for (const std::string_view uncertain : kUncertainCodes) {
    if (code == uncertain) return true;
  }
  return false;
}

// These statuses leave open whether a write was carried out. A 400 or 404 is not among them, so
// for those the body is still searched for a venue code.
bool is_ambiguous_status(std::uint16_t status) {
  return status >= 500 || (status >= 300 && status <= 399) || status == 408 || status == 409 || status == 429;
}

// Ties the unknown outcome to the request's exchange and client order ID, which may be absent.
EngineError unknown(const RequestContext& context, std::string reason) {
  return make_outcome_unknown_error(context.exchange, context.client_order_id, std::move(reason));
}

// A venue's failure report: its code and the words beside it.
struct VenueFailure {
  std::string code;
  std::string message;
};

// Gives the empty text when the body is not an object, the member is missing, or it holds
// something other than a string, so a failure can still be reported by its code alone.
std::string text_member(const nlohmann::json& body, std::string_view name) {
  const auto found = body.is_object() ? body.find(name) : body.end();
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// OKX answers a refused order or cancel with the envelope code "1" (or "2" for a partly failed batch) and the
// reason in the first row's "sCode"; that code is the one that says what happened.
void take_okx_row_code(const nlohmann::json& body, VenueFailure& failure) {
  // Any other envelope code already names the failure and stays as it is.
  if (failure.code != "1" && failure.code != "2") return;
  const auto data = body.find("data");
  if (data == body.end() || !data->is_array() || data->empty()) return;
  Result<std::string> row_code = read_field_text(data->front(), "sCode");
  // When the first row has no readable code or reports "0", the envelope code stays. A batch with
  // envelope code "2" whose first row succeeded is therefore still a failure, under code "2".
  if (!row_code || *row_code == "0") return;
  failure.code = *row_code;
  // The message follows the code even when "sMsg" is missing, so the envelope's words never stand
  // beside the row's code.
  failure.message = text_member(data->front(), "sMsg");
}

// The venue's failure in a parsed body, nothing when the body reports success.
Result<std::optional<VenueFailure>> venue_failure(const RequestContext& context, const nlohmann::json& body) {
  std::string_view field;
  std::string_view success;
  std::string_view message;
  switch (context.exchange) {
    case Exchange::Okx:
      field = "code", success = "0", message = "msg";
      break;
    case Exchange::Bybit:
      field = "retCode", success = "0", message = "retMsg";
      break;
    case Exchange::Bitget:
      field = "code", success = "00000", message = "msg";
      break;
    case Exchange::Binance: {
      // Binance answers a failure with a negative integer code; anything else is not a failure report.
      const auto found = body.is_object() ? body.find("code") : body.end();
      // The JSON library stores parsed non-negative integers as unsigned. Ruling those out first
      // keeps a huge positive code from turning negative in the conversion to int64. A code of
      // -2011 passes and becomes the text "-2011"; a code of 200 is no failure.
      if (body.is_object() && found != body.end() && found->is_number_integer() && !found->is_number_unsigned() &&
          found->get<std::int64_t>() < 0) {
        return std::optional<VenueFailure>(
            VenueFailure{std::to_string(found->get<std::int64_t>()), text_member(body, "msg")});
      }
      return std::optional<VenueFailure>();
    }
    case Exchange::Gate: {
      const auto found = body.is_object() ? body.find("label") : body.end();
      if (body.is_object() && found != body.end() && found->is_string()) {
        return std::optional<VenueFailure>(VenueFailure{found->get<std::string>(), text_member(body, "message")});
      }
      return std::optional<VenueFailure>();
    }
  }
  // An unreadable status leaves the function here as an error, which for a write is already the
  // unknown outcome. It is not the same as the empty optional, which means success.
  DURU_TRY_ASSIGN(const std::string status, read_response_status(body, field, context));
  // The comparison is on text, so Bitget's "00000" and OKX's "0" are not interchangeable.
  if (status == success) return std::optional<VenueFailure>();
  VenueFailure failure{status, text_member(body, message)};
  if (context.exchange == Exchange::Okx) take_okx_row_code(body, failure);
  return std::optional<VenueFailure>(std::move(failure));
}

}  // namespace

EngineError make_outcome_unknown_error(Exchange exchange, std::optional<std::string> client_order_id,
                                       std::string reason) {
  return ExchangeOrderError(ExchangeOrderError::OutcomeUnknown{display_exchange_name(exchange),
                                                              std::move(client_order_id), std::move(reason)})
      .to_error();
}

EngineError make_rejected_error(Exchange exchange, std::string code) {
  return ExchangeOrderError(ExchangeOrderError::Rejected{display_exchange_name(exchange), std::move(code)})
      .to_error();
}

// The context decides what a missing status means: a write may have taken effect without a
// readable acknowledgement, while a read can simply fail.
Result<std::string> read_response_status(const nlohmann::json& body, std::string_view field,
                                         const RequestContext& context) {
  Result<std::string> status = read_field_text(body, field);
  if (status) return status;
  if (context.write) return unknown(context, "missing acknowledgement status");
  return EngineError("missing exchange response status");
}

EngineError classify_write_failure_error(Exchange exchange, const std::optional<std::string>& client_order_id,
                                        const std::string& code, std::string_view message) {
  // Tested before the refusal tables, so a code the venue uses for "could not confirm" yields an
  // unknown outcome whatever those tables hold.
  if (is_uncertain_code(code)) {
    return make_outcome_unknown_error(exchange, client_order_id, "exchange could not confirm execution");
  }
  switch (classify_write_failure(exchange, code, message)) {
    case WriteFailureKind::DocumentedRefusal:
      return make_rejected_error(exchange, code);
    case WriteFailureKind::DuplicateClientId:
      // The ID being taken means an order with it may already exist, perhaps from an earlier
      // attempt, so this must not be reported as a refusal.
      return make_outcome_unknown_error(exchange, client_order_id,
                                        "client order ID already used at the exchange (code " + code + ")");
    case WriteFailureKind::Undocumented:
      break;
  }
  // Reached by undocumented codes only. The code is kept in the reason so that it can be found
  // later.
  return make_outcome_unknown_error(exchange, client_order_id,
                                    "exchange answer is not a documented refusal (code " + code + ")");
}

// The checks run from the least informative answer to the most: no answer, ambiguous status, other
// non-2xx status, unreadable body, venue failure in a 2xx body. Each step relies on the earlier
// ones having returned.
Result<nlohmann::json> classify_exchange_response(const RequestContext& context,
                                                  const Result<ExchangeHttpResponse>& answer) {
  if (!answer) {
    if (context.write) return unknown(context, "transport failure");
    return EngineError("exchange read failed");
  }
  const std::uint16_t status = answer->status;
  // Comes before the body is read, so a write answered with 503 stays unknown even if the body
  // carries a documented refusal code. Reads skip this test.
  if (context.write && is_ambiguous_status(status)) return unknown(context, "ambiguous HTTP response");
  if (status < 200 || status > 299) {
    // A 4xx says why in the venue's own code: a read's callers look for such codes ("order does not exist"),
    // and a write is refused only when that code is one the venue documents as "not executed".
    Result<nlohmann::json> body = read_json_text(answer->body);
    // A body that does not parse is treated like one without a failure report, because here the
    // HTTP status already says that the request failed.
    Result<std::optional<VenueFailure>> failure =
        body ? venue_failure(context, *body) : Result<std::optional<VenueFailure>>(std::optional<VenueFailure>());
    // True only when the body was classified and held a failure. An unreadable status member or a
    // body reporting success both count as uncoded.
    const bool coded = failure && *failure;
    if (context.write) {
      if (!coded) return unknown(context, "HTTP " + std::to_string(status) + " without a venue code");
      return classify_write_failure_error(context.exchange, context.client_order_id, (*failure)->code,
                                          (*failure)->message);
    }
    // Other reads are named by their status: a 503 gives "http_503", and a 429 gives "http_429"
    // even when the body has a venue code.
    if (status >= 400 && status <= 499 && status != 429 && coded) {
      return make_rejected_error(context.exchange, (*failure)->code);
    }
    return make_rejected_error(context.exchange, "http_" + std::to_string(status));
  }

  Result<nlohmann::json> body = read_json_text(answer->body);
  if (!body) {
    if (context.write) return unknown(context, "invalid acknowledgement");
    return EngineError("invalid exchange read response");
  }
  DURU_TRY_ASSIGN(const std::optional<VenueFailure> failure, venue_failure(context, *body));
  // A 2xx status alone is not success, since a venue can report a failure inside such an answer.
  if (failure) {
    if (context.write) {
      return classify_write_failure_error(context.exchange, context.client_order_id, failure->code,
                                          failure->message);
    }
    return make_rejected_error(context.exchange, failure->code);
  }
  return body;
}

Result<nlohmann::json> extract_response_payload(Exchange exchange, const nlohmann::json& body) {
  std::string_view member;
  std::string_view missing;
  switch (exchange) {
    case Exchange::Okx:
    case Exchange::Bitget:
      member = "data", missing = "missing response data";
      break;
    case Exchange::Bybit:
      member = "result", missing = "missing response result";
      break;
    case Exchange::Binance:
    case Exchange::Gate:
      return body;
  }
  // Binance and Gate.io have returned by now, so `member` and `missing` are set.
  if (!body.is_object()) return EngineError(std::string(missing));
  const auto found = body.find(member);
  // Tests presence only, which is why a null member passes through to the caller.
  if (found == body.end()) return EngineError(std::string(missing));
  return *found;
}

}  // namespace duru::trader

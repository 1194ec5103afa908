// The outcome table: transport, status, body and venue code, in that order.
#include "exchanges/transport/response_outcome.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "common/json_reading.hpp"
#include "exchanges/transport/exchange_order_error.hpp"
#include "exchanges/venue_fields.hpp"
#include "exchanges/venues/exchange_names.hpp"

namespace duru::trader {

namespace {

// Venue codes that mean the venue itself could not tell whether the write went through.
constexpr std::array<std::string_view, 8> kUncertainCodes = {"-1006", "-1007", "10000", "10016",
                                                              "40010", "40725", "50004", "INTERNAL"};

bool is_uncertain_code(std::string_view code) {
  for (const std::string_view uncertain : kUncertainCodes) {
    if (code == uncertain) return true;
  }
  return false;
}

bool is_ambiguous_status(std::uint16_t status) {
  return status >= 500 || (status >= 300 && status <= 399) || status == 408 || status == 409 || status == 429;
}

EngineError unknown(const RequestContext& context, std::string reason) {
  return make_outcome_unknown_error(context.exchange, context.client_order_id, std::move(reason));
}

// The venue's failure code in a parsed body, nothing when the body reports success.
Result<std::optional<std::string>> venue_failure_code(const RequestContext& context, const nlohmann::json& body) {
  std::string_view field;
  std::string_view success;
  switch (context.exchange) {
    case Exchange::Okx:
      field = "code", success = "0";
      break;
    case Exchange::Bybit:
      field = "retCode", success = "0";
      break;
    case Exchange::Bitget:
      field = "code", success = "00000";
      break;
    case Exchange::Binance: {
      // Binance answers a failure with a negative integer code; anything else is not a failure report.
      const auto found = body.is_object() ? body.find("code") : body.end();
      if (body.is_object() && found != body.end() && found->is_number_integer() && !found->is_number_unsigned() &&
          found->get<std::int64_t>() < 0) {
        return std::optional<std::string>(std::to_string(found->get<std::int64_t>()));
      }
      return std::optional<std::string>();
    }
    case Exchange::Gate: {
      const auto found = body.is_object() ? body.find("label") : body.end();
      if (body.is_object() && found != body.end() && found->is_string()) {
        return std::optional<std::string>(found->get<std::string>());
      }
      return std::optional<std::string>();
    }
  }
  DURU_TRY_ASSIGN(const std::string status, read_response_status(body, field, context));
  if (status == success) return std::optional<std::string>();
  return std::optional<std::string>(status);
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

Result<std::string> read_response_status(const nlohmann::json& body, std::string_view field,
                                         const RequestContext& context) {
  Result<std::string> status = read_field_text(body, field);
  if (status) return status;
  if (context.write) return unknown(context, "missing acknowledgement status");
  return EngineError("missing exchange response status");
}

Result<nlohmann::json> classify_exchange_response(const RequestContext& context,
                                                  const Result<ExchangeHttpResponse>& answer) {
  if (!answer) {
    if (context.write) return unknown(context, "transport failure");
    return EngineError("exchange read failed");
  }
  const std::uint16_t status = answer->status;
  if (context.write && is_ambiguous_status(status)) return unknown(context, "ambiguous HTTP response");
  if (status < 200 || status > 299) {
    // A read refused with a 4xx often says why in the venue's own code ("order does not exist"); the callers
    // that look for such codes must see them, not only the status.
    if (!context.write && status >= 400 && status <= 499 && status != 429) {
      if (Result<nlohmann::json> body = read_json_text(answer->body)) {
        if (Result<std::optional<std::string>> code = venue_failure_code(context, *body); code && *code) {
          return make_rejected_error(context.exchange, **code);
        }
      }
    }
    return make_rejected_error(context.exchange, "http_" + std::to_string(status));
  }

  Result<nlohmann::json> body = read_json_text(answer->body);
  if (!body) {
    if (context.write) return unknown(context, "invalid acknowledgement");
    return EngineError("invalid exchange read response");
  }
  DURU_TRY_ASSIGN(const std::optional<std::string> code, venue_failure_code(context, *body));
  if (code) {
    if (context.write && is_uncertain_code(*code)) return unknown(context, "exchange could not confirm execution");
    return make_rejected_error(context.exchange, *code);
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
  if (!body.is_object()) return EngineError(std::string(missing));
  const auto found = body.find(member);
  if (found == body.end()) return EngineError(std::string(missing));
  return *found;
}

}  // namespace duru::trader

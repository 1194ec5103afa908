// What a venue's answer means: the result, a refusal, or an outcome nobody can know.
//
// The rule behind every line here: a write (any method but GET) is refused only when the venue says, in a code
// it documents as "not executed", that it refused it (venue_refusals.hpp holds those codes). Every other
// failure of a write is an unknown outcome, never a plain failure or a refusal, so that no caller resends it
// and reconciliation looks it up: transport failures, 3xx, 5xx, 408, 409 and 429 answers, a 4xx without a
// venue code, unreadable acknowledgements, the venues' "could not confirm" and "internal error" codes, a
// client order ID the venue already holds, and any code the tables do not know. For a read they are ordinary
// failures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "exchanges/transport/exchange_http_client.hpp"
#include "support/error.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {

// What the classification knows of the request an answer belongs to.
struct RequestContext {
  Exchange exchange = Exchange::Okx;
  bool write = false;
  std::optional<std::string> client_order_id;  // of the write in flight, for the unknown outcome
};

EngineError make_outcome_unknown_error(Exchange exchange, std::optional<std::string> client_order_id,
                                       std::string reason);
EngineError make_rejected_error(Exchange exchange, std::string code);

// The venue status member `field` as text; any failure to read it becomes "missing acknowledgement status"
// (an unknown outcome) for a write and "missing exchange response status" for a read.
Result<std::string> read_response_status(const nlohmann::json& body, std::string_view field,
                                         const RequestContext& context);

// The failure a venue's coded answer to a write stands for: a refusal ("rejected" with the code) when the code
// is one the venue documents as "not executed", else an unknown outcome naming the code.
EngineError classify_write_failure_error(Exchange exchange, const std::optional<std::string>& client_order_id,
                                        const std::string& code, std::string_view message);

// The parsed body of a successful answer, or the failure the answer (or its absence) stands for.
Result<nlohmann::json> classify_exchange_response(const RequestContext& context,
                                                  const Result<ExchangeHttpResponse>& answer);

// The part of a successful body that holds the result: "data" on OKX and Bitget ("missing response data"),
// "result" on Bybit ("missing response result"), the whole body on Binance and Gate.io. A null member is
// returned as null.
Result<nlohmann::json> extract_response_payload(Exchange exchange, const nlohmann::json& body);

}  // namespace duru::trader

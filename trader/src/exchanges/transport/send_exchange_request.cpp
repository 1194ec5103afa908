// Pacing, building, sending and classifying one venue request.
#include "exchanges/transport/send_exchange_request.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/transport/response_outcome.hpp"

namespace duru::trader {

// Any failure before `send` returns a plain error, as no request has left yet.
Result<nlohmann::json> send_exchange_request(const HardenedAdapter& adapter, const VenueCall& call,
                                             const std::optional<std::string>& client_order_id) {
  // Stays null when pacing is off, which also skips the block after a 429.
  std::shared_ptr<HostPacing> host;
  if (adapter.pacing_enabled) {
    DURU_TRY_ASSIGN(host, lookup_host_pacing(*adapter.pacing_table, adapter_base_address(adapter, call.asset_type)));
    DURU_TRY(pace_host(*host));
  }
  // Read after pacing, so the wait counts towards the signing deadline and does not age the signed
  // timestamp.
  const std::int64_t now_ms = adapter.wall_clock_ms();
  if (call.method != "GET" && adapter.sign_writes_by_ms && now_ms > *adapter.sign_writes_by_ms) {
    return EngineError("write not sent: its signing deadline has passed");
  }
  DURU_TRY_ASSIGN(const ExchangeHttpRequest request, build_signed_request(adapter, call, now_ms));
  const Result<ExchangeHttpResponse> answer = adapter.http_client->send(request);
  if (answer && answer->status == 429 && host) block_host(*host, kRateLimitBlock.count());

  RequestContext context;
  context.exchange = adapter.exchange;
  // Decides whether a failed answer becomes an unknown outcome or an ordinary error.
  context.write = request.method != "GET";
  context.client_order_id = client_order_id;
  return classify_exchange_response(context, answer);
}

}  // namespace duru::trader

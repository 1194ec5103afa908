// Wiping a request's header values when it goes away.
#include "exchanges/transport/exchange_http_client.hpp"

#include "common/wipe.hpp"

namespace duru::trader {

ExchangeHttpRequest::~ExchangeHttpRequest() {
  for (auto& header : headers) wipe_text(header.second);
}

}  // namespace duru::trader
